// A frame of the monitor service's socket comes from any local user: the
// service's request parser and the window's answer parser must never crash,
// and what they accept must survive being written out and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service/GridRows.h"
#include "service/Protocol.h"

namespace {

using namespace vardolin::service;

std::string Encode(const Request& r)
{
    const std::int64_t id = r.id.value_or(0);
    switch (r.op) {
    case Op::Hello: return HelloRequest(id);
    case Op::Reading: return ReadingRequest(id);
    case Op::SessionDel: return SessionDelRequest(id, r.client);
    case Op::TcpDel:
    case Op::Tcp6Del: return TcpDelRequest(id, r.connection);
    case Op::SettingsSave: return r.values ? SettingsSaveRequest(id, *r.values) : std::string();
    case Op::Grid: return GridRequest(id);
    case Op::Settings: return SettingsRequest(id);
    }
    return {};
}

// A settings save read back holds the same values, lists and tables.
bool SameValues(const std::shared_ptr<const SettingsValues>& a, const std::shared_ptr<const SettingsValues>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->settings == b->settings && a->exceptions == b->exceptions && a->ports == b->ports;
}

// A connection's close read back names the same endpoints (an IPv6 address
// goes out in its one canonical text, whatever form came in) and asks for
// the close, whatever state the frame named: a client only ever asks that.
bool SameClose(const Request& a, const Request& b)
{
    if (a.op != Op::TcpDel && a.op != Op::Tcp6Del)
        return true;
    return b.tcpState == kCloseState && a.connection.SameEndpoints(b.connection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view frame(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseRequest(frame);
    if (const auto* r = std::get_if<Request>(&parsed)) {
        const std::string line = Encode(*r);
        if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1)
            std::abort();
        const auto again = ParseRequest(std::string_view(line).substr(0, line.size() - 1));
        const auto* s = std::get_if<Request>(&again);
        // A client name that is not UTF-8 cannot have been parsed from JSON,
        // so every accepted request round-trips.
        if (s == nullptr || s->op != r->op || s->client != r->client || !SameClose(*r, *s) ||
            !SameValues(s->values, r->values))
            std::abort();
    }
    if (const auto answer = ParseAnswer(frame); answer && answer->reading) {
        const std::string line = ReadingAnswer(answer->id, *answer->reading);
        const auto again = ParseAnswer(std::string_view(line).substr(0, line.size() - 1));
        if (!again || !again->reading || again->reading->sessions.size() != answer->reading->sessions.size() ||
            again->reading->files.size() != answer->reading->files.size() ||
            again->reading->trees.size() != answer->reading->trees.size() ||
            again->reading->result.code != answer->reading->result.code)
            std::abort();
    }
    return 0;
}
