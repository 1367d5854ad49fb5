#pragma once
#include <memory>

#include "config/PortNames.h"
#include "engine/SessionTable.h"

namespace vardolin::engine {

// What a reading of the TCP table goes by, taken when a poll starts: the
// port names and whether the mode is restricted.
struct TcpReadInputs {
    std::shared_ptr<const config::PortNames> names;
    bool restricted = false;

    // The port table and the settings as they are now.
    static TcpReadInputs Now();
};

// Appends the machine's TCP connections that have a remote partner to table,
// one row per connection (all of them, or in restricted mode only those whose
// remote port has no name in the port table).
void ReadTcpTable(TSgS& table, const TcpReadInputs& in);
inline void ReadTcpTable(TSgS& table) { ReadTcpTable(table, TcpReadInputs::Now()); }

}  // namespace vardolin::engine
