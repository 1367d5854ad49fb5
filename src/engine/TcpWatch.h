#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "config/PortNames.h"
#include "engine/SessionTable.h"
#include "platform/IpHelper.h"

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

// The table as the system handed it over, before it becomes rows. A poll
// fetches it on a thread of its own while the server is read (the dump is a
// good part of a tick at thousands of connections) and adds the rows after
// the server's, with the failure, if any, logged in that place. The buffer
// is kept for the next fetch, which takes it again when it is large enough.
struct TcpTableRead {
    // The last call's result.
    std::uint32_t result = 0;
    std::optional<platform::TcpTableBuffer> buffer;
    bool Read() const { return result == platform::NO_ERROR && buffer.has_value(); }
};
void FetchTcpTable(TcpTableRead& read);
void AddTcpRows(TSgS& table, const TcpTableRead& read, const TcpReadInputs& in);
inline void ReadTcpTable(TSgS& table) { ReadTcpTable(table, TcpReadInputs::Now()); }

}  // namespace vardolin::engine
