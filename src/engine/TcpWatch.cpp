#include "engine/TcpWatch.h"

#include <bitset>
#include <string>
#include <optional>
#include <utility>

#include "config/PortNames.h"
#include "config/Settings.h"
#include "log/Log.h"
#include "platform/TcpTable.h"
#include "platform/AddressText.h"

namespace vardolin::engine {

TcpReadInputs TcpReadInputs::Now()
{
    // The values follow the member order of TcpReadInputs; its two flags are both bool, so
    // swapping them would still compile.
    return TcpReadInputs{config::PortNamesNow(), config::Settings().SmartTcpIp, config::Settings().IncomingTcpIp, {}};
}

namespace {

using platform::Connection;
using platform::TcpState;

// The local ports this machine listens on, in either family: a connection
// to one of them was made to this computer.
using PortSet = std::bitset<65536>;
void AddListeners(const platform::TcpReading& reading, PortSet& ports)
{
    for (const auto* connections : {&reading.v4, &reading.v6})
        for (const Connection& c : *connections)
            if (c.state == TcpState::Listen && c.remote.Unspecified())
                ports.set(c.local.port);
}

bool Listed(const Connection& c)
{
    return (c.state == TcpState::Listen || c.state == TcpState::Established) && !c.remote.Unspecified();
}

}  // namespace

void FetchTcpTable(TcpTableRead& read, bool owners) { platform::Use<platform::TcpTable>().Read(read.reading, owners); }

void ReadTcpTable(SessionTable& table, const TcpReadInputs& in)
{
    TcpTableRead read;
    FetchTcpTable(read, in.processes != nullptr);
    AddTcpRows(table, read, in);
}

TcpRowsAdded AddTcpRows(SessionTable& table, const TcpTableRead& read, const TcpReadInputs& in)
{
    TcpRowsAdded added;
    const int start = table.Count;
    const bool restricted = in.restricted;
    static const config::PortNames kNoNames{{}};
    const config::PortNames& names = in.names ? *in.names : kNoNames;
    const platform::TcpReading& reading = read.reading;

    PortSet listened;
    if (in.incomingOnly)
        AddListeners(reading, listened);

    // The users text, or nullopt for a connection the mode leaves out.
    auto users = [&](const Connection& c) -> std::optional<std::string> {
        if (in.incomingOnly && !listened.test(c.local.port))
            return std::nullopt;
        std::string text = names.Name(c.remote.port);
        // Restricted mode keeps only partners on ports the table does not name.
        if (restricted && text != std::to_string(c.remote.port))
            return std::nullopt;
        text += kPortSeparator;
        text += names.Name(c.local.port);
        return text;
    };
    auto fill = [&](const Connection& c) {
        const int row = table.Count - 1;
        table.SetConnection(row, c);
        if (in.processes)
            table.SetProcess(row, in.processes->Text(c.pid));
    };

    if (!reading.v4Result.ok()) {
        log::LogError("getTcpTable", long(reading.v4Result.code));
    } else {
        table.Reserve(int(reading.v4.size()));
        for (const Connection& c : reading.v4) {
            if (!Listed(c))
                continue;
            std::optional<std::string> text = users(c);
            if (!text)
                continue;
            table.AddRow(platform::inet_ntoa(c.remote.V4()), std::move(*text), std::string(), 0, 1, c.local.V4());
            fill(c);
        }
    }

    added.v4Read = reading.v4Result.ok();
    added.v4 = table.Count - start;
    if (!reading.v6Result.ok()) {
        log::LogError("getTcp6Table", long(reading.v6Result.code));
    } else {
        table.Reserve(int(reading.v6.size()));
        platform::AddressBytes lastLocal{}, lastRemote{};
        std::uint32_t lastScope = 0;
        bool haveLocal = false, haveRemote = false;
        std::string localText, remoteText;
        for (const Connection& c : reading.v6) {
            if (!Listed(c))
                continue;
            std::optional<std::string> text = users(c);
            if (!text)
                continue;
            // The table is sorted by local address, and a partner often holds
            // many connections: a text is made once for a run of equal ones.
            if (!haveLocal || c.local.address != lastLocal || c.local.scope != lastScope) {
                localText = platform::inet_ntop6(c.local.address);
                if (c.local.scope != 0)
                    localText += "%" + std::to_string(c.local.scope);
                lastLocal = c.local.address;
                lastScope = c.local.scope;
                haveLocal = true;
            }
            if (!haveRemote || c.remote.address != lastRemote) {
                remoteText = platform::inet_ntop6(c.remote.address);
                lastRemote = c.remote.address;
                haveRemote = true;
            }
            table.AddRow(remoteText, std::move(*text), std::string(), 0, 1, 0);
            table.SetLocal6(table.Count - 1, localText);
            fill(c);
        }
    }
    added.v6Read = reading.v6Result.ok();
    added.v6 = table.Count - start - added.v4;
    if (in.processes)
        in.processes->EndReading();
    return added;
}

}  // namespace vardolin::engine
