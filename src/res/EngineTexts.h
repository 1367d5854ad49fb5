#pragma once
#include <QtCore/qglobal.h>

namespace vardolin::res {

// Texts of the session poll and the open-file list.
inline constexpr const char* sServerNotStarted = QT_TRANSLATE_NOOP("aConst", "Nincs elindítva a szerver szolgáltatás!");
// Caption of the open-files window: one user's (or computer's) files, or all.
inline constexpr const char* sFilesOf = QT_TRANSLATE_NOOP("aConst", "%s által megnyitott fájlok");
inline constexpr const char* sAllFiles = QT_TRANSLATE_NOOP("aConst", "Összes megnyitott fájl");
// Header of the open-files grid, as comma text.
inline constexpr const char* sFilesHeader = QT_TRANSLATE_NOOP("aConst", "\"Open ID\",\"File Path\",\"UserName\"");
// Beside the arrival of a session whose computer name an exception entry
// gives another address than the one it comes from (%s).
inline constexpr const char* sNameNotItsAddress = QT_TRANSLATE_NOOP("aConst", "a név nem egyezik a címével: %s");
// The separator between the user and the path of a file log line.
inline constexpr const char* sFileLogSeparator = " >";

}  // namespace vardolin::res
