#pragma once
// The answers of the two view requests a browser page (or any client that
// shows what the main window shows) asks the service for: `grid`, the
// service's live table row by row as the grid shows it, and `settings`,
// the values a window may see. Both are cut to the connection's right: a
// restricted connection gets the restricted window's view (no open counts,
// no exception list).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "service/Protocol.h"

namespace vardolin::engine {
class SessionTable;
}
namespace vardolin::config {
struct ProgramSettings;
class TextTable;
}  // namespace vardolin::config

namespace vardolin::service {

// The requests, as a client sends them (each ends in '\n').
std::string GridRequest(std::int64_t id);
std::string SettingsRequest(std::int64_t id);

// What the monitor counted at its last poll, beside the table.
struct GridCounts {
    std::uint32_t sessions = 0;
    std::uint32_t openFiles = 0;
    // The server's session list's result at the last poll (0: read).
    std::uint32_t sessionResult = 0;
};

// {"v":1,"id":N,"grid":{"sessions":S,"openFiles":F,"result":R,"rows":[ROW...]}}
// with each ROW {"computer","user","time","opens","conns","friend","tcp",
// "peer","process","kick"}; "kick" is the request that ends the row (the
// fields of a session-del, tcp-del or tcp6-del beside "op"), absent for a
// restricted connection and for a TCP row whose endpoints are unknown. A
// restricted connection gets no "process" either ("").
// A row's time is its text, or the stay measured to now when it has none.
// table may be null (no poll yet): no rows.
std::string GridAnswer(const std::optional<std::int64_t>& id, const engine::SessionTable* table,
                       const GridCounts& counts, Access access, platform::LocalTime now);

// {"v":1,"id":N,"settings":{...},"exceptions":[[NAME,ADDRESS]...]}: the
// colours, the language, the poll interval and the watch switches for
// everyone; the exception list (which a save replaces whole) only for a
// full connection.
std::string SettingsAnswer(const std::optional<std::int64_t>& id, const config::ProgramSettings& settings,
                           const config::TextTable& exceptions, Access access);

}  // namespace vardolin::service
