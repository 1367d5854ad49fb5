#include "engine/TcpWatch.h"

#include <bitset>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "log/Log.h"
#include "platform/IpHelper.h"
#include "platform/Winsock.h"

namespace vardolin::engine {

using platform::MIB_TCP6ROW;
using platform::MIB_TCPROW;

TcpReadInputs TcpReadInputs::Now()
{
    return TcpReadInputs{config::PortNamesNow(), config::Settings().SmartTcpIp, config::Settings().IncomingTcpIp, {}};
}

namespace {

// A size query first: it must answer "buffer too small" with the size. The
// table may grow between the query and the read (connections come and go
// all the time on a busy machine): a read that answers "too small" again
// says the size it needs now, and is tried again in a buffer of that size
// with room to spare, a few times at most. A kept buffer serves while it is
// large enough and not far larger: a peak of connections is not held for
// ever. A table that could not be read at all keeps its error in result.
constexpr int kTableReadTries = 4;
template <class Row, class Call>
void Fetch(TableRead<Row>& read, Call call)
{
    std::uint32_t size = 0;
    read.result = call(static_cast<platform::MIB_TABLE_OF<Row>*>(nullptr), &size);
    if (read.result != platform::ERROR_INSUFFICIENT_BUFFER)
        return;
    for (int attempt = 0; attempt < kTableReadTries; ++attempt) {
        if (!read.buffer || read.buffer->Size() < size || read.buffer->Size() / 4 > size) {
            // After a table that moved, an eighth more: it is likely to move on.
            const std::uint32_t room = attempt == 0 ? 0 : size / 8 + sizeof(Row);
            read.buffer.emplace(size > 0xFFFFFFFFu - room ? size : size + room);
        }
        size = read.buffer->Size();
        read.result = call(read.buffer->Table(), &size);
        if (read.result != platform::ERROR_INSUFFICIENT_BUFFER)
            return;
    }
}

// A connection's four addresses and ports, to find its owner by.
struct Endpoints {
    platform::In6Addr local{}, remote{};
    std::uint32_t localPort = 0, remotePort = 0, scope = 0;
    bool operator==(const Endpoints&) const = default;
};
struct EndpointsHash {
    std::size_t operator()(const Endpoints& e) const
    {
        // Every field counts: a server's connections share the local address
        // and port and differ only in the partner's.
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; h ^= h >> 29; };
        std::uint64_t words[4];
        std::memcpy(words, e.local.data(), 16);
        std::memcpy(words + 2, e.remote.data(), 16);
        for (std::uint64_t w : words)
            mix(w);
        mix(std::uint64_t(e.localPort) << 48 | std::uint64_t(e.remotePort) << 32 | e.scope);
        return std::size_t(h * 0x9E3779B97F4A7C15ull);
    }
};
Endpoints Of(std::uint32_t local, std::uint32_t localPort, std::uint32_t remote, std::uint32_t remotePort)
{
    Endpoints e;
    std::memcpy(e.local.data(), &local, 4);
    std::memcpy(e.remote.data(), &remote, 4);
    e.localPort = std::uint16_t(localPort);
    e.remotePort = std::uint16_t(remotePort);
    e.scope = 0xFFFFFFFFu;  // marks the IPv4 table
    return e;
}
Endpoints Of(const platform::In6Addr& local, std::uint32_t localPort, const platform::In6Addr& remote,
             std::uint32_t remotePort, std::uint32_t scope)
{
    return Endpoints{local, remote, std::uint16_t(localPort), std::uint16_t(remotePort), scope};
}

using OwnerMap = std::unordered_map<Endpoints, std::uint32_t, EndpointsHash>;

OwnerMap Owners(const TcpTableRead& read)
{
    OwnerMap owners;
    const std::size_t n = (read.owners4 && read.owners4->Read() ? read.owners4->buffer->Rows().size() : 0) +
                          (read.owners6 && read.owners6->Read() ? read.owners6->buffer->Rows().size() : 0);
    owners.reserve(n);
    if (read.owners4 && read.owners4->Read())
        for (const auto& r : read.owners4->buffer->Rows())
            if (r.dwOwningPid != 0)
                owners.emplace(Of(r.dwLocalAddr, r.dwLocalPort, r.dwRemoteAddr, r.dwRemotePort), r.dwOwningPid);
    if (read.owners6 && read.owners6->Read())
        for (const auto& r : read.owners6->buffer->Rows())
            if (r.dwOwningPid != 0)
                owners.emplace(Of(r.ucLocalAddr, r.dwLocalPort, r.ucRemoteAddr, r.dwRemotePort, r.dwLocalScopeId),
                               r.dwOwningPid);
    return owners;
}

// The local ports this machine listens on, in either family: a connection
// to one of them was made to this computer.
using PortSet = std::bitset<65536>;
void AddListeners(const TcpTableRead& read, PortSet& ports)
{
    if (read.Read())
        for (const MIB_TCPROW& r : read.buffer->Rows())
            if (r.dwState == platform::MIB_TCP_STATE_LISTEN && r.dwRemoteAddr == 0)
                ports.set(platform::ntohs(std::uint16_t(r.dwLocalPort)));
    if (read.v6.Read())
        for (const MIB_TCP6ROW& r : read.v6.buffer->Rows())
            if (r.State == platform::MIB_TCP_STATE_LISTEN && r.RemoteAddr == platform::In6Addr{})
                ports.set(platform::ntohs(std::uint16_t(r.dwLocalPort)));
}

}  // namespace

void FetchTcpTable(TcpTableRead& read, bool owners)
{
    platform::IpHelper& helper = platform::Use<platform::IpHelper>();
    Fetch<MIB_TCPROW>(read, [&](auto* t, std::uint32_t* size) { return helper.GetTcpTable(t, size, -1); });
    Fetch<MIB_TCP6ROW>(read.v6, [&](auto* t, std::uint32_t* size) { return helper.GetTcp6Table(t, size, -1); });
    if (!owners) {
        read.owners4.reset();
        read.owners6.reset();
        return;
    }
    // Unsorted: the rows are found by their addresses and ports.
    Fetch<platform::MIB_TCPROW_OWNER_PID>(read.owners4 ? *read.owners4 : read.owners4.emplace(),
                                          [&](auto* t, std::uint32_t* size) {
                                              return helper.GetExtendedTcpTable(t, size, 0, platform::AF_INET_VALUE,
                                                                                platform::TCP_TABLE_OWNER_PID_ALL);
                                          });
    Fetch<platform::MIB_TCP6ROW_OWNER_PID>(read.owners6 ? *read.owners6 : read.owners6.emplace(),
                                           [&](auto* t, std::uint32_t* size) {
                                               return helper.GetExtendedTcpTable(t, size, 0, platform::AF_INET6_VALUE,
                                                                                 platform::TCP_TABLE_OWNER_PID_ALL);
                                           });
}

void ReadTcpTable(TSgS& table, const TcpReadInputs& in)
{
    TcpTableRead read;
    FetchTcpTable(read, in.processes != nullptr);
    AddTcpRows(table, read, in);
}

TcpRowsAdded AddTcpRows(TSgS& table, const TcpTableRead& read, const TcpReadInputs& in)
{
    TcpRowsAdded added;
    const int start = table.Count;
    const bool restricted = in.restricted;
    static const config::PortNames kNoNames{{}};
    const config::PortNames& names = in.names ? *in.names : kNoNames;

    PortSet listened;
    if (in.incomingOnly)
        AddListeners(read, listened);
    OwnerMap owners;
    if (in.processes) {
        owners = Owners(read);
        if (read.owners4 && !read.owners4->Read())
            log::LogError("getExtendedTcpTable", long(read.owners4->result));
        if (read.owners6 && !read.owners6->Read())
            log::LogError("getExtendedTcpTable", long(read.owners6->result));
    }
    auto process = [&](auto&&... endpoints) -> std::string {
        const auto it = owners.find(Of(endpoints...));
        return it == owners.end() ? std::string() : in.processes->Text(it->second);
    };

    // The users text, or nullopt for a connection the mode leaves out.
    auto users = [&](std::uint32_t remotePortField, std::uint32_t localPortField) -> std::optional<std::string> {
        const std::uint16_t remotePort = platform::htons(std::uint16_t(remotePortField));
        const std::uint16_t localPort = platform::htons(std::uint16_t(localPortField));
        if (in.incomingOnly && !listened.test(localPort))
            return std::nullopt;
        std::string text = names.Name(remotePort);
        // Restricted mode keeps only partners on ports the table does not name.
        if (restricted && text != std::to_string(remotePort))
            return std::nullopt;
        text += kPortSeparator;
        text += names.Name(localPort);
        return text;
    };

    if (!read.Read()) {
        log::LogError("getTcpTable", long(read.result));
    } else {
        table.Reserve(int(read.buffer->Rows().size()));
        for (const MIB_TCPROW& row : read.buffer->Rows()) {
            const bool listedState = row.dwState == platform::MIB_TCP_STATE_LISTEN || row.dwState == platform::MIB_TCP_STATE_ESTAB;
            if (!listedState || row.dwRemoteAddr == 0)
                continue;
            std::optional<std::string> text = users(row.dwRemotePort, row.dwLocalPort);
            if (!text)
                continue;
            table.AddRow(platform::inet_ntoa(row.dwRemoteAddr), std::move(*text), std::string(), 0, 1, row.dwLocalAddr);
            TcpEndpoints ends;
            ends.row = row;
            table.SetEndpoints(table.Count - 1, ends);
            if (in.processes)
                table.SetProcess(table.Count - 1,
                                 process(row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort));
        }
    }

    added.v4Read = read.Read();
    added.v4 = table.Count - start;
    if (!read.v6.Read()) {
        log::LogError("getTcp6Table", long(read.v6.result));
    } else {
        table.Reserve(int(read.v6.buffer->Rows().size()));
        platform::In6Addr lastLocal{}, lastRemote{};
        std::uint32_t lastScope = 0;
        bool haveLocal = false, haveRemote = false;
        std::string localText, remoteText;
        for (const MIB_TCP6ROW& row : read.v6.buffer->Rows()) {
            const bool listedState = row.State == platform::MIB_TCP_STATE_LISTEN || row.State == platform::MIB_TCP_STATE_ESTAB;
            if (!listedState || row.RemoteAddr == platform::In6Addr{})
                continue;
            std::optional<std::string> text = users(row.dwRemotePort, row.dwLocalPort);
            if (!text)
                continue;
            // The table is sorted by local address, and a partner often holds
            // many connections: a text is made once for a run of equal ones.
            if (!haveLocal || row.LocalAddr != lastLocal || row.dwLocalScopeId != lastScope) {
                localText = platform::inet_ntop6(row.LocalAddr);
                if (row.dwLocalScopeId != 0)
                    localText += "%" + std::to_string(row.dwLocalScopeId);
                lastLocal = row.LocalAddr;
                lastScope = row.dwLocalScopeId;
                haveLocal = true;
            }
            if (!haveRemote || row.RemoteAddr != lastRemote) {
                remoteText = platform::inet_ntop6(row.RemoteAddr);
                lastRemote = row.RemoteAddr;
                haveRemote = true;
            }
            table.AddRow(remoteText, std::move(*text), std::string(), 0, 1, 0);
            table.SetLocal6(table.Count - 1, localText);
            TcpEndpoints ends;
            ends.v6 = true;
            ends.row6 = row;
            table.SetEndpoints(table.Count - 1, ends);
            if (in.processes)
                table.SetProcess(table.Count - 1, process(row.LocalAddr, row.dwLocalPort, row.RemoteAddr,
                                                          row.dwRemotePort, row.dwLocalScopeId));
        }
    }
    added.v6Read = read.v6.Read();
    added.v6 = table.Count - start - added.v4;
    if (in.processes)
        in.processes->EndReading();
    return added;
}

}  // namespace vardolin::engine
