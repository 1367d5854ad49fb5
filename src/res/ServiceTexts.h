#pragma once
// Program texts of the monitor service and of a window that is its client.
#include "res/Texts.h"

namespace vardolin::res {

// The status line under the grid of a window that may not read the server
// itself and finds no service at the socket (%s).
inline constexpr const char* sServiceNotRunning = QT_TRANSLATE_NOOP(
    "aConst", "A Vardolin figyelő szolgáltatás nem fut (%s): a Samba munkamenetei nem láthatók. Indítsa el: sudo "
              "systemctl start vardolin.");
// The status line while a service that answered before does not: the rows
// are the last ones it sent, and the window keeps looking for it.
inline constexpr const char* sServiceGone = QT_TRANSLATE_NOOP(
    "aConst", "A Vardolin figyelő szolgáltatás nem válaszol; a táblázat az utolsó olvasást mutatja, újrakapcsolódás "
              "folyamatban.");
// The status line of a window the service answers with who is connected
// only: %s is the service's group.
inline constexpr const char* sOpensForGroupOnly = QT_TRANSLATE_NOOP(
    "aConst", "A figyelő szolgáltatás a nyitott fájlokat csak a(z) %s csoport tagjainak mutatja meg.");
// The status line when the socket where the service should be is served by
// someone else or lies in a folder others control (%s: the socket, then why).
inline constexpr const char* sServiceDistrusted = QT_TRANSLATE_NOOP(
    "aConst", "A %s foglalat nem a Vardolin figyelő szolgáltatásé (%s); a program nélküle dolgozik.");
// The service's own lines in the system log.
inline constexpr const char* sServiceStarted = QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás elindult: %s");
inline constexpr const char* sServiceStopped = QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás leállt");
inline constexpr const char* sServiceFailed = QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás nem indulhat: %s");
// A reload that finds the stored settings unusable (%s the file, %s why)
// and keeps the running ones.
inline constexpr const char* sSettingsKept = QT_TRANSLATE_NOOP(
    "aConst", "A beállítások nem tölthetők be újra: %s (%s); a futó beállítások maradnak érvényben");
// The events file: one that is gone or was replaced (a removed folder, a
// log rotation) is opened again at its name, and the system log hears of
// it with how many events could not be written meanwhile (%s the file, %s
// the count); one that cannot be opened again is told once, with the
// system's reason.
inline constexpr const char* sEventsReopened = QT_TRANSLATE_NOOP(
    "aConst", "Az események fájlja újra megnyitva: %s; %s esemény elveszett");
inline constexpr const char* sEventsResumed = QT_TRANSLATE_NOOP(
    "aConst", "Az események fájlja ismét írható: %s; %s esemény elveszett");
inline constexpr const char* sEventsUnwritable = QT_TRANSLATE_NOOP(
    "aConst", "Az események fájlja nem írható: %s (%s); a szolgáltatás minden eseménynél újra próbálja");
// A kick a window asked of the service, in its log and the system log:
// what was ended (%s), who asked (%s, uid %s) and the call's code (%s).
inline constexpr const char* sServiceKick = QT_TRANSLATE_NOOP(
    "aConst", "Kilökés a szolgáltatáson át: %s, kérte: %s (uid %s), eredmény: %s");

}  // namespace vardolin::res
