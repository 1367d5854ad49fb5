#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "config/PortNames.h"
#include "engine/ProcessNames.h"
#include "engine/SessionTable.h"
#include "platform/IpHelper.h"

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
void ReadTcpTable(TSgS& table, const TcpReadInputs& in);

// The tables as the system handed them over, before they become rows. A poll
// fetches them on a thread of its own while the server is read (the dump is a
// good part of a tick at thousands of connections) and adds the rows after
// the server's, with the failures, if any, logged in that place. The
// buffers are kept for the next fetch, which takes each again while it is
// large enough (a thread of the monitor's own fetches them every poll).
template <class Row>
struct TableRead {
    // The last call's result.
    std::uint32_t result = 0;
    std::optional<platform::TableBuffer<Row>> buffer;
    bool Read() const { return result == platform::NO_ERROR && buffer.has_value(); }
};
struct TcpTableRead : TableRead<platform::MIB_TCPROW> {
    TableRead<platform::MIB_TCP6ROW> v6;
    // Read only when the owners are asked for.
    std::optional<TableRead<platform::MIB_TCPROW_OWNER_PID>> owners4;
    std::optional<TableRead<platform::MIB_TCP6ROW_OWNER_PID>> owners6;
};
void FetchTcpTable(TcpTableRead& read, bool owners = false);
// What AddTcpRows appended: the IPv4 rows, then the IPv6 rows, and whether
// each table was read at all (a table that was not logs its error and adds
// nothing, which says nothing about the connections).
struct TcpRowsAdded {
    int v4 = 0, v6 = 0;
    bool v4Read = false, v6Read = false;
};
TcpRowsAdded AddTcpRows(TSgS& table, const TcpTableRead& read, const TcpReadInputs& in);
inline void ReadTcpTable(TSgS& table) { ReadTcpTable(table, TcpReadInputs::Now()); }

}  // namespace vardolin::engine
