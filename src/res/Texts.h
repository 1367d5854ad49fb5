#pragma once
#include <string>

#include <QtCore/qglobal.h>

namespace vardolin::res {

// Program texts are Hungarian in the source and translated at the moment of
// use from the current language module (context "aConst").
std::string Tr(const char* hungarian);
// A text that holds a count (%n): the current language's form for n, with
// n in place of %n ("1 open file", "2 open files"; Hungarian has one form).
std::string TrCount(const char* hungarian, long long n);

inline constexpr const char* sPlatformUnknown = QT_TRANSLATE_NOOP(
    "aConst", "Nem tudom megállapítani az operációs rendszer típusát!");
inline constexpr const char* sProgramTitle = "Vardolin";

}  // namespace vardolin::res
