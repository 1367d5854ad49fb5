#pragma once
#include <cstdint>
#include <memory>

#include "config/PortNames.h"
#include "engine/ProcessNames.h"
#include "engine/SessionTable.h"
#include "platform/TcpTable.h"

namespace vardolin::engine {

// What a reading of the TCP table goes by, taken when a poll starts: the
// port names, whether the mode is restricted, whether only connections made
// to this computer are wanted, and where the owners' names are kept (none:
// no process column, and the owners are not read).
struct TcpReadInputs {
    std::shared_ptr<const config::PortNames> names;
    bool restricted = false;
    bool incomingOnly = false;
    std::shared_ptr<ProcessNames> processes;

    // The port table and the settings as they are now (no owners).
    static TcpReadInputs Now();
};

// Appends the machine's TCP connections that have a remote partner to table,
// one row per connection (all of them, or in restricted mode only those whose
// remote port has no name in the port table; with incomingOnly only those to
// a port this machine listens on): the IPv4 ones in table order, then the
// IPv6 ones in theirs.
void ReadTcpTable(SessionTable& table, const TcpReadInputs& in);

// The table as the system handed it over, before it becomes rows. A poll
// fetches it on a thread of its own while the server is read (the dump is a
// good part of a tick at thousands of connections) and adds the rows after
// the server's, with the failures, if any, logged in that place. The
// reading's vectors are kept for the next fetch (a thread of the monitor's
// own fetches every poll).
struct TcpTableRead {
    platform::TcpReading reading;
};
void FetchTcpTable(TcpTableRead& read, bool owners = false);
// What AddTcpRows appended: the IPv4 rows, then the IPv6 rows, and whether
// each table was read at all (a table that was not logs its error and adds
// nothing, which says nothing about the connections).
struct TcpRowsAdded {
    int v4 = 0, v6 = 0;
    bool v4Read = false, v6Read = false;
};
TcpRowsAdded AddTcpRows(SessionTable& table, const TcpTableRead& read, const TcpReadInputs& in);
inline void ReadTcpTable(SessionTable& table) { ReadTcpTable(table, TcpReadInputs::Now()); }

}  // namespace vardolin::engine
