#pragma once
// The settings window's program texts, Hungarian built in; translated at the
// moment of use with res::Tr.
#include <QtCore/qglobal.h>

namespace vardolin::res {

// The heading rows of the two grids are sPortHeader and sRobinsonHeader of
// res/ConfigTexts.h.

// The save's one question, when the chosen log folder does not exist.
inline constexpr const char* sLogDirMissing =
    QT_TRANSLATE_NOOP("aConst", "Nem létezik a kijelölt LOG könyvtár!\nLétrehozzam?");

// A number field left without its first digit.
inline constexpr const char* sInvalidInput =
    QT_TRANSLATE_NOOP("aConst", "Érvénytelen bevitel. A változtatás elvetéséhez nyomja meg az Esc billentyűt.");

}  // namespace vardolin::res
