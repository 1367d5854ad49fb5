#pragma once
#include <string>

#include <QtCore/qglobal.h>

namespace vardolin::res {

// Program texts are Hungarian in the source and translated at the moment of
// use from the current language module (context "aConst").
std::string Tr(const char* hungarian);

inline constexpr const char* sPlatformUnknown =
    QT_TRANSLATE_NOOP("aConst", "Nem tudom megállapítani az operációs rendszer típusát!");
inline constexpr const char* sProgramTitle = "Vardolin";

}  // namespace vardolin::res
