#pragma once
// Program texts of the desktop's own channels: the notifications and the
// tray icon.
#include "res/Texts.h"

namespace vardolin::res {

// A notification's heading, by what happened and to whom.
inline constexpr const char* sNotifyEnemyArrived = QT_TRANSLATE_NOOP("aConst", "Ellenség érkezett");
inline constexpr const char* sNotifyFriendArrived = QT_TRANSLATE_NOOP("aConst", "Kivétel érkezett");
inline constexpr const char* sNotifyEnemyLeft = QT_TRANSLATE_NOOP("aConst", "Ellenség elment");
inline constexpr const char* sNotifyFriendLeft = QT_TRANSLATE_NOOP("aConst", "Kivétel elment");
// Its body: the computer, the user (a TCP/IP row: its ports) and the time,
// one a line.
inline constexpr const char* sNotifyBody = QT_TRANSLATE_NOOP("aConst", "Gép: %s\nFelhasználó: %s\nIdő: %s");
inline constexpr const char* sNotifyBodyTcp = QT_TRANSLATE_NOOP("aConst", "Gép: %s\nPortok: %s\nIdő: %s");
// Its buttons.
inline constexpr const char* sNotifyKick = QT_TRANSLATE_NOOP("aConst", "Kilök");
inline constexpr const char* sNotifyExceptUser = QT_TRANSLATE_NOOP("aConst", "User -> Kivételek listája");
inline constexpr const char* sNotifyExceptComputer = QT_TRANSLATE_NOOP("aConst", "Computer -> Kivételek listája");
// A button pressed after the session has gone: computer and user.
inline constexpr const char* sNotifySessionGone = QT_TRANSLATE_NOOP(
    "aConst", "A munkamenet már nem létezik, nem lehet kilökni:\n%s  %s");

// The tray icon's tooltip: sessions, open files, and whether an enemy came
// since the window was last looked at.
// %1 the sessions, %2 the open files, each worded for its count.
inline constexpr const char* sTrayTip = QT_TRANSLATE_NOOP("aConst", "Vardolin: %1, %2");
inline constexpr const char* sTraySessions = QT_TRANSLATE_NOOP("aConst", "%n munkamenet");
inline constexpr const char* sTrayOpenFiles = QT_TRANSLATE_NOOP("aConst", "%n nyitott fájl");
inline constexpr const char* sTrayAlarm = QT_TRANSLATE_NOOP("aConst", "Riasztás: ellenség érkezett");
inline constexpr const char* sTrayQuiet = QT_TRANSLATE_NOOP("aConst", "Nincs riasztás");
inline constexpr const char* sTrayShow = QT_TRANSLATE_NOOP("aConst", "&Ablak megjelenítése");

}  // namespace vardolin::res
