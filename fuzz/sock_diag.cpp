// Replies on the diagnostics socket are read from a buffer the kernel filled:
// the parser reads only inside it (ASan watches an exact-size copy), a
// malformed buffer is told apart, and the rows made of what it read are
// sorted and fill the table the way GetTcpTable answers.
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

    std::vector<MIB_TCPROW> rows;
    for (const DiagSocket& s : sockets)
        if (auto row = ToTcpRow(s)) {
            if (row->dwState == 0 || row->dwLocalPort > 0xFFFF || row->dwRemotePort > 0xFFFF)
                std::abort();
            rows.push_back(*row);
        }
    // The sort keeps every row as it was and orders them as a comparison of
    // the five fields as numbers does.
    std::vector<MIB_TCPROW> expected = rows;
    auto number = [](std::uint32_t net) {
        return (net & 0xFF) << 24 | (net >> 8 & 0xFF) << 16 | (net >> 16 & 0xFF) << 8 | net >> 24;
    };
    auto port = [](std::uint32_t net) { return (net & 0xFF) << 8 | (net >> 8 & 0xFF); };
    std::sort(expected.begin(), expected.end(), [&](const MIB_TCPROW& a, const MIB_TCPROW& b) {
        return std::tuple(number(a.dwLocalAddr), port(a.dwLocalPort), number(a.dwRemoteAddr), port(a.dwRemotePort),
                          a.dwState) < std::tuple(number(b.dwLocalAddr), port(b.dwLocalPort), number(b.dwRemoteAddr),
                                                  port(b.dwRemotePort), b.dwState);
    });
    SortTcpRows(rows);
    if (!rows.empty() && std::memcmp(rows.data(), expected.data(), rows.size() * sizeof(MIB_TCPROW)) != 0)
        std::abort();

    std::uint32_t need = 0;
    if (FillTcpTable(rows, nullptr, &need) != ERROR_INSUFFICIENT_BUFFER || need != TcpTableSize(std::uint32_t(rows.size())))
        std::abort();
    std::vector<std::uint8_t> space(need);
    auto* table = reinterpret_cast<MIB_TCPTABLE*>(space.data());
    std::uint32_t small = need - 1;
    if (FillTcpTable(rows, table, &small) != ERROR_INSUFFICIENT_BUFFER || small != need)
        std::abort();
    std::uint32_t exact = need;
    if (FillTcpTable(rows, table, &exact) != NO_ERROR || table->dwNumEntries != rows.size())
        std::abort();
    if (!rows.empty() && std::memcmp(space.data() + TcpTableSize(0), rows.data(), rows.size() * sizeof(MIB_TCPROW)) != 0)
        std::abort();
    return 0;
}
