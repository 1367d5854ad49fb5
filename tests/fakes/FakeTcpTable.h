#pragma once
// A scripted TCP table: the connections each reading gives, failures forced
// on the next readings, and every close asked for.
#include <deque>
#include <vector>

#include "platform/TcpTable.h"
#include "platform/AddressText.h"

namespace vardolin::fakes {

// An IPv4 connection from readable parts: addresses dotted, ports as numbers.
inline platform::Connection TcpRow(std::uint32_t state, const char* local, std::uint16_t localPort, const char* remote,
                                   std::uint16_t remotePort)
{
    platform::Connection c;
    c.state = platform::TcpState(state);
    c.local = platform::V4Endpoint(platform::inet_addr(local), localPort);
    c.remote = platform::V4Endpoint(platform::inet_addr(remote), remotePort);
    return c;
}

// An IPv6 connection from readable parts: addresses in any text form, both
// ends in one scope.
inline platform::Connection Tcp6Row(std::uint32_t state, const char* local, std::uint16_t localPort, const char* remote,
                                    std::uint16_t remotePort, std::uint32_t scope = 0)
{
    platform::Connection c;
    c.family = platform::AddressFamily::IPv6;
    c.state = platform::TcpState(state);
    c.local = {platform::inet_pton6(local).value(), localPort, scope};
    c.remote = {platform::inet_pton6(remote).value(), remotePort, scope};
    return c;
}

inline platform::Connection TcpRow(platform::TcpState state, const char* local, std::uint16_t localPort,
                                   const char* remote, std::uint16_t remotePort)
{
    return TcpRow(std::uint32_t(state), local, localPort, remote, remotePort);
}
inline platform::Connection Tcp6Row(platform::TcpState state, const char* local, std::uint16_t localPort,
                                    const char* remote, std::uint16_t remotePort, std::uint32_t scope = 0)
{
    return Tcp6Row(std::uint32_t(state), local, localPort, remote, remotePort, scope);
}

class FakeTcpTable : public platform::TcpTable {
public:
    // What a reading gives, in this order; pids4[i] / pids6[i] own rows[i] /
    // rows6[i] (missing: 0) when owners are asked for.
    std::vector<platform::Connection> rows, rows6;
    std::vector<std::uint32_t> pids4, pids6;
    // Codes forced on the next readings of each family, one per reading.
    std::deque<std::uint32_t> results, results6;
    int readings = 0, ownerReadings = 0;

    std::vector<platform::Connection> closed, closed6;  // every close asked for
    std::uint32_t closeResult = 0;

    void Read(platform::TcpReading& reading, bool owners) override
    {
        ++readings;
        ownerReadings += owners ? 1 : 0;
        Fill(reading.v4, reading.v4Result, rows, pids4, results, owners);
        Fill(reading.v6, reading.v6Result, rows6, pids6, results6, owners);
    }

    platform::Result Close(const platform::Connection& c) override
    {
        (c.family == platform::AddressFamily::IPv6 ? closed6 : closed).push_back(c);
        return platform::Result::Failed(closeResult);
    }

private:
    static void Fill(std::vector<platform::Connection>& out, platform::Result& result,
                     const std::vector<platform::Connection>& given, const std::vector<std::uint32_t>& pids,
                     std::deque<std::uint32_t>& forced, bool owners)
    {
        out.clear();
        result = platform::Result::Ok();
        if (!forced.empty()) {
            result = platform::Result::Failed(forced.front());
            forced.pop_front();
            if (!result.ok())
                return;
        }
        out = given;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i].pid = owners && i < pids.size() ? pids[i] : 0;
    }
};

}  // namespace vardolin::fakes
