#include "engine/TcpWatch.h"

#include <string>
#include <utility>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "log/Log.h"
#include "platform/IpHelper.h"
#include "platform/Winsock.h"

namespace vardolin::engine {

TcpReadInputs TcpReadInputs::Now() { return TcpReadInputs{config::PortNamesNow(), config::Settings().SmartTcpIp}; }

void FetchTcpTable(TcpTableRead& read)
{
    platform::IpHelper& helper = platform::Use<platform::IpHelper>();

    // A size query first: it must answer "buffer too small" with the size.
    std::uint32_t size = 0;
    read.result = helper.GetTcpTable(nullptr, &size, -1);
    if (read.result != platform::ERROR_INSUFFICIENT_BUFFER)
        return;

    // The table may have grown since the query; that fails like any other
    // error and the next poll tries again.
    // A kept buffer serves while it is large enough and not far larger: a
    // peak of connections is not held for ever.
    if (!read.buffer || read.buffer->Size() < size || read.buffer->Size() / 4 > size)
        read.buffer.emplace(size);
    size = read.buffer->Size();
    read.result = helper.GetTcpTable(read.buffer->Table(), &size, -1);
}

void ReadTcpTable(TSgS& table, const TcpReadInputs& in)
{
    TcpTableRead read;
    FetchTcpTable(read);
    AddTcpRows(table, read, in);
}

void AddTcpRows(TSgS& table, const TcpTableRead& read, const TcpReadInputs& in)
{
    if (!read.Read()) {
        log::LogError("getTcpTable", long(read.result));
        return;
    }
    const platform::TcpTableBuffer& buffer = *read.buffer;

    const bool restricted = in.restricted;
    static const config::PortNames kNoNames{{}};
    const config::PortNames& names = in.names ? *in.names : kNoNames;
    table.Reserve(int(buffer.Rows().size()));
    for (const platform::MIB_TCPROW& row : buffer.Rows()) {
        const bool listedState = row.dwState == platform::MIB_TCP_STATE_LISTEN || row.dwState == platform::MIB_TCP_STATE_ESTAB;
        if (!listedState || row.dwRemoteAddr == 0)
            continue;
        const std::uint16_t remotePort = platform::htons(std::uint16_t(row.dwRemotePort));
        std::string users = names.Name(remotePort);
        // Restricted mode keeps only partners on ports the table does not name.
        if (restricted && users != std::to_string(remotePort))
            continue;
        users += kPortSeparator;
        users += names.Name(platform::htons(std::uint16_t(row.dwLocalPort)));
        table.AddRow(platform::inet_ntoa(row.dwRemoteAddr), std::move(users), std::string(), 0, 1, row.dwLocalAddr);
    }
}

}  // namespace vardolin::engine
