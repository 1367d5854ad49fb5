#pragma once
// The About window's formats, Hungarian built in; translated at the moment
// of use with res::Tr.
#include <QtCore/qglobal.h>

namespace vardolin::res {

inline constexpr const char* sAboutVersion = QT_TRANSLATE_NOOP("aConst", "Verzió: %s");
inline constexpr const char* sAboutPcName = QT_TRANSLATE_NOOP("aConst", "PC neve:  %s");
inline constexpr const char* sAboutIpAddress = QT_TRANSLATE_NOOP("aConst", "IP címe:   %s");

}  // namespace vardolin::res
