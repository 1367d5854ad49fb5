#pragma once
// Program texts of the main window and the open-files window.
#include "res/Texts.h"

namespace vardolin::res {

inline constexpr const char* sCloseQuestion = QT_TRANSLATE_NOOP(
    "aConst", "Biztos, hogy bezárja az alkalmazást és megszünteti a figyelést?");
inline constexpr const char* sLogEnd = QT_TRANSLATE_NOOP("aConst", "Loggolás vége");
// The header row of the session grid, one comma text of five quoted cells.
inline constexpr const char* sSessionHeader = QT_TRANSLATE_NOOP(
    "aConst", "\"Computer\",\"User / Ports\",\"Time\",\"Opens\",\"Conns\"");
// The heading of the grid's sixth column, shown while TCP/IP connections are
// watched: the program holding a connection's local socket.
inline constexpr const char* sProcessHeader = QT_TRANSLATE_NOOP("aConst", "Folyamat");
// The status line under the grid when the server's session list could not be
// read: refused for lack of rights (5), no server (2114), anything else with
// its code in place of %d.
inline constexpr const char* sSessionsNeedRoot = QT_TRANSLATE_NOOP(
    "aConst", "A Samba munkameneteit csak a root olvashatja: indítsa a Vardolint rootként (például: sudo vardolin).");
inline constexpr const char* sSambaNotRunning = QT_TRANSLATE_NOOP(
    "aConst", "A Samba szerver (smbd) nem fut vagy nincs telepítve: nincsenek megosztási munkamenetek.");
inline constexpr const char* sSessionListFailed = QT_TRANSLATE_NOOP("aConst",
                                                                    "A Samba munkamenetei nem olvashatók (hiba #%d).");
// The status line while a reading of the server has taken longer than one
// poll interval: the rows shown are the last ones read.
inline constexpr const char* sReadingInProgress = QT_TRANSLATE_NOOP(
    "aConst", "A Samba szerver olvasása folyamatban (lassan válaszol); a táblázat az utolsó olvasást mutatja.");
// The open-files window's texts (caption formats, header) are in
// res/EngineTexts.h beside the open-file list.

}  // namespace vardolin::res
