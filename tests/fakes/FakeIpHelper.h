#pragma once
// A scripted TCP table. GetTcpTable behaves as the real call (size query
// answers 122 with the size, a buffer too small answers 122) over `rows`;
// tests can force results and let the table grow between two calls.
#include <cstring>
#include <deque>
#include <vector>

#include "platform/IpHelper.h"
#include "platform/Winsock.h"

namespace vardolin::fakes {

// A row from readable parts: addresses dotted, ports as numbers.
inline platform::MIB_TCPROW TcpRow(std::uint32_t state, const char* local, std::uint16_t localPort,
                                   const char* remote, std::uint16_t remotePort)
{
    return {state, platform::inet_addr(local), platform::htons(localPort), platform::inet_addr(remote),
            platform::htons(remotePort)};
}

class FakeIpHelper : public platform::IpHelper {
public:
    struct Call {
        bool withBuffer;
        std::uint32_t sizeIn;
        int order;
    };
    std::vector<platform::MIB_TCPROW> rows;
    // Results forced on the next calls, in order (the size is still set as
    // the real call would when the forced result is 122).
    std::deque<std::uint32_t> results;
    // Rows that appear once a size query has been answered.
    std::vector<platform::MIB_TCPROW> growAfterQuery;
    std::vector<Call> calls;

    std::vector<platform::MIB_TCPROW> closed;  // every SetTcpEntry row
    std::uint32_t setResult = platform::NO_ERROR;

    std::uint32_t GetTcpTable(platform::MIB_TCPTABLE* table, std::uint32_t* size, int order) override
    {
        calls.push_back({table != nullptr, *size, order});
        const std::uint32_t needed = platform::TcpTableSize(std::uint32_t(rows.size()));
        std::uint32_t result = platform::NO_ERROR;
        if (!results.empty()) {
            result = results.front();
            results.pop_front();
            if (result == platform::ERROR_INSUFFICIENT_BUFFER)
                *size = needed;
        } else if (table == nullptr || *size < needed) {
            *size = needed;
            result = platform::ERROR_INSUFFICIENT_BUFFER;
        } else {
            table->dwNumEntries = std::uint32_t(rows.size());
            // An empty vector's data() may be null, which memcpy must never get.
            if (!rows.empty())
                std::memcpy(reinterpret_cast<unsigned char*>(table) + platform::TcpTableSize(0), rows.data(),
                            rows.size() * sizeof(platform::MIB_TCPROW));
        }
        if (table == nullptr) {
            rows.insert(rows.end(), growAfterQuery.begin(), growAfterQuery.end());
            growAfterQuery.clear();
        }
        return result;
    }

    std::uint32_t SetTcpEntry(const platform::MIB_TCPROW& row) override
    {
        closed.push_back(row);
        return setResult;
    }
};

}  // namespace vardolin::fakes
