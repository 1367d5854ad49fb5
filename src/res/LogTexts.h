#pragma once
// The log writer's program texts, Hungarian built in; translated at the moment
// of use with res::Tr.
#include <QtCore/qglobal.h>

namespace vardolin::res {

// The kind words of the log lines, by LogKind.
inline constexpr const char* sLogKindEvent = QT_TRANSLATE_NOOP("aConst", "Esemény");
inline constexpr const char* sLogKindArrived = QT_TRANSLATE_NOOP("aConst", "Érkezett");
inline constexpr const char* sLogKindLeft = QT_TRANSLATE_NOOP("aConst", "Elment");
inline constexpr const char* sLogKindFileOpen = QT_TRANSLATE_NOOP("aConst", "Megnyit");
inline constexpr const char* sLogKindFileClose = QT_TRANSLATE_NOOP("aConst", "Bezár");
inline constexpr const char* sLogKindError = QT_TRANSLATE_NOOP("aConst", "Hiba");

// Shown when the run's log file cannot be created. Windows line break on
// purpose: the message box turns "\n\r" into one break.
inline constexpr const char* sLogNotWritable = QT_TRANSLATE_NOOP("aConst",
                                                                 "Nem írható a LOG fájl,\n\rLoggolás szintje 0 lett!");

// Told once when lines cannot be appended to the run's log file: the file
// and the system's reason.
inline constexpr const char* sLogWriteFailed = QT_TRANSLATE_NOOP("aConst", "Nem írható a LOG fájl:\n\r%s\n\r%s");

// The monitor service's system-log lines about a log folder it cannot
// write: the first failure (the file, the system's reason), then, once a
// line goes through again, the file and how many lines it missed.
inline constexpr const char* sLogFolderUnwritable = QT_TRANSLATE_NOOP(
    "aConst", "Nem írható a LOG fájl: %s (%s); a szolgáltatás minden olvasáskor újra próbálja");
inline constexpr const char* sLogResumed = QT_TRANSLATE_NOOP("aConst", "A loggolás folytatódik: %s; %s sor elveszett");

// Why the service, running as root, does not write its log in a folder:
// the second part of the unwritable-log line.
inline constexpr const char* sLogFolderNotRoots = QT_TRANSLATE_NOOP("aConst", "a mappa nem a root tulajdona");
inline constexpr const char* sLogFolderWritableByOthers = QT_TRANSLATE_NOOP(
    "aConst", "a mappát a csoport vagy bárki írhatja, sticky bit nélkül");

// LogError's line: the failed call's name and its code.
inline constexpr const char* sLogErrorLine = QT_TRANSLATE_NOOP("aConst", "Hiba a %s függvényben #%d");

// The pieces of the settings line.
inline constexpr const char* sLogOptions = QT_TRANSLATE_NOOP("aConst", "Log opciók: szint=%d,TCPIP=");
inline constexpr const char* sOn = QT_TRANSLATE_NOOP("aConst", "BE");
inline constexpr const char* sOff = QT_TRANSLATE_NOOP("aConst", "KI");
inline constexpr const char* sTcpSmart = QT_TRANSLATE_NOOP("aConst", "%s (szűkített)");
inline constexpr const char* sTcpFull = QT_TRANSLATE_NOOP("aConst", "%s (teljes)");
inline constexpr const char* sLogResolve = QT_TRANSLATE_NOOP("aConst", "%s,névfeloldás=");
inline constexpr const char* sLogVersion = QT_TRANSLATE_NOOP("aConst", "Verzió: %s");

// Written by log retention before it deletes, with the number deleted.
inline constexpr const char* sLogsPurged = QT_TRANSLATE_NOOP("aConst", "%d db logfájl automatikusan törölve");

// Written by the main window once its close goes ahead.
inline constexpr const char* sLogEnd = QT_TRANSLATE_NOOP("aConst", "Loggolás vége");

}  // namespace vardolin::res
