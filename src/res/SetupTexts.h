#pragma once
// The settings window's program texts, Hungarian built in; translated at the
// moment of use with res::Tr.
#include <QtCore/qglobal.h>

namespace vardolin::res {

// The heading rows of the two grids are sPortHeader and sExceptionsHeader of
// res/ConfigTexts.h.

// The save's question when the chosen log folder does not exist.
inline constexpr const char* sLogDirMissing = QT_TRANSLATE_NOOP("aConst",
                                                                "Nem létezik a kijelölt LOG könyvtár!\nLétrehozzam?");

// The defaults button's question: it empties the exception list too.
inline constexpr const char* sDefaultsQuestion = QT_TRANSLATE_NOOP(
    "aConst",
    "Minden beállítás visszaáll az alapértékére, és a kivételek listája kiürül. Mentés nélkül kilépve a korábbi "
    "beállítások és a lista visszajönnek.\nVisszaállítsam az alapértékeket?");

// A number field left without its first digit.
inline constexpr const char* sInvalidInput = QT_TRANSLATE_NOOP(
    "aConst", "Érvénytelen bevitel. A változtatás elvetéséhez nyomja meg az Esc billentyűt.");

}  // namespace vardolin::res
