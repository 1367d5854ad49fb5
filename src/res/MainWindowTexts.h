#pragma once
// Program texts of the main window and the open-files window.
#include "res/Texts.h"

namespace vardolin::res {

inline constexpr const char* sCloseQuestion =
    QT_TRANSLATE_NOOP("aConst", "Biztos, hogy bezárja az alkalmazást és megszünteti a figyelést?");
inline constexpr const char* sLogEnd = QT_TRANSLATE_NOOP("aConst", "Loggolás vége");
// The header row of the session grid, one comma text of five quoted cells.
inline constexpr const char* sSessionHeader =
    QT_TRANSLATE_NOOP("aConst", "\"Computer\",\"User / Ports\",\"Time\",\"Opens\",\"Conns\"");
// The open-files window's texts (caption formats, header) are in
// res/EngineTexts.h beside the open-file list.

}  // namespace vardolin::res
