#include "engine/TcpWatch.h"

#include <string>
#include <unordered_map>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "log/Log.h"
#include "platform/IpHelper.h"
#include "platform/Winsock.h"

namespace vardolin::engine {

void ReadTcpTable(TSgS& table)
{
    platform::IpHelper& helper = platform::Use<platform::IpHelper>();

    // A size query first: it must answer "buffer too small" with the size.
    std::uint32_t size = 0;
    std::uint32_t result = helper.GetTcpTable(nullptr, &size, -1);
    if (result != platform::ERROR_INSUFFICIENT_BUFFER) {
        log::LogError("getTcpTable", long(result));
        return;
    }

    // The table may have grown since the query; that fails like any other
    // error and the next poll tries again.
    platform::TcpTableBuffer buffer(size);
    result = helper.GetTcpTable(buffer.Table(), &size, -1);
    if (result != platform::NO_ERROR) {
        log::LogError("getTcpTable", long(result));
        return;
    }

    // Within one reading the port table cannot change, and the many
    // connections of one server share their ports: each number is looked up
    // once per reading.
    std::unordered_map<std::uint16_t, std::string> names;
    names.reserve(buffer.Rows().size());
    auto portName = [&names](std::uint16_t port) -> const std::string& {
        auto [at, added] = names.try_emplace(port);
        if (added)
            at->second = config::PortName(port);
        return at->second;
    };

    for (const platform::MIB_TCPROW& row : buffer.Rows()) {
        const bool listedState = row.dwState == platform::MIB_TCP_STATE_LISTEN || row.dwState == platform::MIB_TCP_STATE_ESTAB;
        if (!listedState || row.dwRemoteAddr == 0)
            continue;
        const std::uint16_t remotePort = platform::htons(std::uint16_t(row.dwRemotePort));
        const std::string& remoteName = portName(remotePort);
        // Restricted mode keeps only partners on ports the table does not name.
        if (config::Settings().SmartTcpIp && remoteName != std::to_string(remotePort))
            continue;
        const std::uint16_t localPort = platform::htons(std::uint16_t(row.dwLocalPort));
        table.AddRow(platform::inet_ntoa(row.dwRemoteAddr),
                     remoteName + std::string(kPortSeparator) + portName(localPort), "", 0, 1,
                     row.dwLocalAddr);
    }
}

}  // namespace vardolin::engine
