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

// An IPv6 row from readable parts: addresses in any text form.
inline platform::MIB_TCP6ROW Tcp6Row(std::uint32_t state, const char* local, std::uint16_t localPort,
                                     const char* remote, std::uint16_t remotePort, std::uint32_t scope = 0)
{
    return {state, platform::inet_pton6(local).value(), scope, platform::htons(localPort),
            platform::inet_pton6(remote).value(), scope, platform::htons(remotePort)};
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

    // The IPv6 table, answered as the IPv4 one; results6 forces results.
    std::vector<platform::MIB_TCP6ROW> rows6;
    std::deque<std::uint32_t> results6;
    std::vector<platform::MIB_TCP6ROW> closed6;
    std::uint32_t GetTcp6Table(platform::MIB_TCP6TABLE* table, std::uint32_t* size, int) override
    {
        return Answer(rows6, results6, table, size);
    }
    std::uint32_t SetTcp6Entry(const platform::MIB_TCP6ROW& row) override
    {
        closed6.push_back(row);
        return setResult;
    }

    // The owners: pids4[i] / pids6[i] hold rows[i] / rows6[i] (missing: 0).
    std::vector<std::uint32_t> pids4, pids6;
    std::deque<std::uint32_t> resultsOwners;
    int ownerCalls = 0;
    std::uint32_t GetExtendedTcpTable(void* table, std::uint32_t* size, int, std::uint32_t af,
                                      platform::TCP_TABLE_CLASS tableClass) override
    {
        ++ownerCalls;
        if (tableClass != platform::TCP_TABLE_OWNER_PID_ALL)
            return platform::ERROR_INVALID_PARAMETER;
        auto pid = [](const std::vector<std::uint32_t>& pids, std::size_t i) { return i < pids.size() ? pids[i] : 0u; };
        if (af == platform::AF_INET_VALUE) {
            std::vector<platform::MIB_TCPROW_OWNER_PID> owned;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& r = rows[i];
                owned.push_back({r.dwState, r.dwLocalAddr, r.dwLocalPort, r.dwRemoteAddr, r.dwRemotePort, pid(pids4, i)});
            }
            return Answer(owned, resultsOwners, static_cast<platform::MIB_TCPTABLE_OWNER_PID*>(table), size);
        }
        if (af == platform::AF_INET6_VALUE) {
            std::vector<platform::MIB_TCP6ROW_OWNER_PID> owned;
            for (std::size_t i = 0; i < rows6.size(); ++i) {
                const auto& r = rows6[i];
                owned.push_back({r.LocalAddr, r.dwLocalScopeId, r.dwLocalPort, r.RemoteAddr, r.dwRemoteScopeId,
                                 r.dwRemotePort, r.State, pid(pids6, i)});
            }
            return Answer(owned, resultsOwners, static_cast<platform::MIB_TCP6TABLE_OWNER_PID*>(table), size);
        }
        return platform::ERROR_INVALID_PARAMETER;
    }

private:
    template <class Row>
    static std::uint32_t Answer(const std::vector<Row>& given, std::deque<std::uint32_t>& forced,
                                platform::MIB_TABLE_OF<Row>* table, std::uint32_t* size)
    {
        const std::uint32_t needed = platform::TableSize<Row>(std::uint32_t(given.size()));
        if (!forced.empty()) {
            const std::uint32_t result = forced.front();
            forced.pop_front();
            if (result == platform::ERROR_INSUFFICIENT_BUFFER)
                *size = needed;
            return result;
        }
        if (table == nullptr || *size < needed) {
            *size = needed;
            return platform::ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = std::uint32_t(given.size());
        if (!given.empty())
            std::memcpy(reinterpret_cast<unsigned char*>(table) + platform::TableSize<Row>(0), given.data(),
                        given.size() * sizeof(Row));
        return platform::NO_ERROR;
    }
};

}  // namespace vardolin::fakes
