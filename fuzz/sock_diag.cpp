// Replies on the diagnostics socket are read from a buffer the kernel filled:
// the parser reads only inside it (ASan watches an exact-size copy), a
// malformed buffer is told apart, and the rows made of what it read are
// sorted in the table's orders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "platform/linux/SockDiag.h"

using namespace vardolin::platform;
using namespace vardolin::platform::sockdiag;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint32_t seq;
    std::memcpy(&seq, data, 4);
    std::vector<std::uint8_t> buffer(data + 4, data + size);
    std::vector<DiagSocket> sockets;
    const ParseResult r = ParseDiagReply(buffer, seq, sockets);
    if (r.status == ParseStatus::Error && r.error < 0)
        std::abort();
    if (r.status != ParseStatus::Error && r.error != 0)
        std::abort();
    if (sockets.size() > buffer.size() / (kNlmsgHeaderSize + kDiagMsgSize))
        std::abort();  // each socket needs a whole message of its own
    for (const DiagSocket& s : sockets)
        if (s.family != kAfInet && s.family != kAfInet6)
            std::abort();

    std::vector<Connection> rows, rows6;
    std::uint32_t pid = 0;
    for (const DiagSocket& s : sockets)
        if (auto c = ToConnection(s)) {
            if (int(c->state) < 1 || int(c->state) > 11)
                std::abort();
            c->pid = ++pid;
            (c->family == AddressFamily::IPv4 ? rows : rows6).push_back(*c);
        }
    // The sorts keep every connection as it was and order them as a stable
    // comparison of the fields as numbers does.
    auto number = [](const Endpoint& e) {
        return std::uint32_t(e.address[0]) << 24 | std::uint32_t(e.address[1]) << 16 |
               std::uint32_t(e.address[2]) << 8 | e.address[3];
    };
    auto same = [](const std::vector<Connection>& a, const std::vector<Connection>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!a[i].SameEndpoints(b[i]) || a[i].state != b[i].state || a[i].pid != b[i].pid)
                return false;
        return a.size() == b.size();
    };
    std::vector<Connection> expected = rows;
    std::stable_sort(expected.begin(), expected.end(), [&](const Connection& a, const Connection& b) {
        return std::tuple(number(a.local), a.local.port, number(a.remote), a.remote.port, a.state) <
               std::tuple(number(b.local), b.local.port, number(b.remote), b.remote.port, b.state);
    });
    SortV4(rows);
    if (!same(rows, expected))
        std::abort();
    expected = rows6;
    std::stable_sort(expected.begin(), expected.end(), V6Less);
    SortV6(rows6);
    if (!same(rows6, expected))
        std::abort();
    return 0;
}
