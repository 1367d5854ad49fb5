#pragma once
// Program texts of the monitor service and of a window that is its client.
#include "res/Texts.h"

namespace vardolin::res {

// The status line under the grid of a window that may not read the server
// itself and finds no service at the socket (%s).
inline constexpr const char* sServiceNotRunning = QT_TRANSLATE_NOOP(
    "aConst", "A Vardolin figyelő szolgáltatás nem fut (%s): a Samba munkamenetei nem láthatók. Indítsa el: sudo systemctl start vardolin.");
// The status line while a service that answered before does not: the rows
// are the last ones it sent, and the window keeps looking for it.
inline constexpr const char* sServiceGone = QT_TRANSLATE_NOOP(
    "aConst", "A Vardolin figyelő szolgáltatás nem válaszol; a táblázat az utolsó olvasást mutatja, újrakapcsolódás folyamatban.");
// The status line when the socket where the service should be is served by
// someone else or lies in a folder others control (%s: the socket, then why).
inline constexpr const char* sServiceDistrusted = QT_TRANSLATE_NOOP(
    "aConst", "A %s foglalat nem a Vardolin figyelő szolgáltatásé (%s); a program nélküle dolgozik.");
// The service's own lines in the system log.
inline constexpr const char* sServiceStarted =
    QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás elindult: %s");
inline constexpr const char* sServiceStopped = QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás leállt");
inline constexpr const char* sServiceFailed = QT_TRANSLATE_NOOP("aConst", "A figyelő szolgáltatás nem indulhat: %s");

}  // namespace vardolin::res
