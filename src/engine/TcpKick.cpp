#include "engine/TcpKick.h"

#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Errors.h"
#include "engine/Resolve.h"
#include "engine/SessionTable.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/ErrorText.h"
#include "platform/TcpTable.h"
#include "platform/Win32Errors.h"
#include "platform/AddressText.h"

namespace vardolin::engine {

std::string KickErrorText(std::uint32_t code)
{
    // The box is the program's: it speaks the program's language.
    std::string text = platform::SysErrorMessage(code, config::Settings().UserLanguage);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text + "!";
}

namespace {

void ReportCloseFailure(std::uint32_t code, const char* call = "setTcpEntry")
{
    log::LogError(call, long(code));
    platform::ShowMessage(KickErrorText(code), "Vardolin", platform::MB_OK | platform::MB_ICONERROR);
}

// The local address text of an IPv6 row, "addr" or "addr%scope".
bool ParseLocal6(const std::string& text, platform::In6Addr& addr, std::uint32_t& scope)
{
    const std::size_t percent = text.find('%');
    const std::optional<platform::In6Addr> a = platform::inet_pton6(text.substr(0, percent));
    if (!a)
        return false;
    addr = *a;
    scope = 0;
    if (percent != std::string::npos) {
        const std::string digits = text.substr(percent + 1);
        if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        scope = std::uint32_t(std::stoul(digits));
    }
    return true;
}

}  // namespace

long KickTcpConnection(const std::string& computer, const std::string& users, std::uint32_t key,
                       const std::string& local6)
{
    const std::size_t sep = users.find(kPortSeparator);
    if (sep == std::string::npos)
        return -1;

    std::uint32_t remotePort = 0, localPort = 0;
    try {
        remotePort = config::PortNumber(users.substr(0, sep));
        localPort = config::PortNumber(users.substr(sep + kPortSeparator.size()));
    } catch (const EConvertError& e) {
        ReportError(e.what());
        return -1;
    }
    // A port table edited to give a name a number beyond 65535 would, cut to
    // 16 bits, name some other connection; such a row closes nothing.
    if (remotePort > 0xFFFF || localPort > 0xFFFF) {
        ReportCloseFailure(platform::ERROR_INVALID_PARAMETER);
        return long(platform::ERROR_INVALID_PARAMETER);
    }

    platform::Connection c;
    c.local.port = std::uint16_t(localPort);
    c.remote.port = std::uint16_t(remotePort);
    if (!local6.empty()) {
        c.family = platform::AddressFamily::IPv6;
        std::optional<platform::In6Addr> remote = ResolveName6(computer);
        if (!ParseLocal6(local6, c.local.address, c.local.scope) || !remote) {
            ReportCloseFailure(platform::ERROR_NOT_FOUND, "setTcp6Entry");
            return long(platform::ERROR_NOT_FOUND);
        }
        c.remote.address = *remote;
        // A link-local partner is reached through the interface of the local end.
        const bool linkLocal = c.remote.address[0] == 0xFE && (c.remote.address[1] & 0xC0) == 0x80;
        c.remote.scope = linkLocal ? c.local.scope : 0;
        return KickConnection(c);
    }
    const std::uint16_t localPort16 = c.local.port, remotePort16 = c.remote.port;
    c.local = platform::V4Endpoint(key, localPort16);
    c.remote = platform::V4Endpoint(platform::inet_addr(ResolveName(computer)), remotePort16);
    return KickConnection(c);
}

long KickConnection(const platform::Connection& connection)
{
    const platform::Result r = platform::Use<platform::TcpTable>().Close(connection);
    if (!r.ok())
        ReportCloseFailure(r.code, connection.family == platform::AddressFamily::IPv6 ? "setTcp6Entry" : "setTcpEntry");
    return long(r.code);
}

}  // namespace vardolin::engine
