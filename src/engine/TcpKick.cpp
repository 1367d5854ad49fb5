#include "engine/TcpKick.h"

#include "config/PortNames.h"
#include "config/Settings.h"
#include "engine/Errors.h"
#include "engine/Resolve.h"
#include "engine/SessionTable.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/ErrorText.h"
#include "platform/IpHelper.h"
#include "platform/Winsock.h"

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

    if (!local6.empty()) {
        platform::MIB_TCP6ROW row{};
        row.State = platform::MIB_TCP_STATE_DELETE_TCB;
        std::optional<platform::In6Addr> remote = ResolveName6(computer);
        if (!ParseLocal6(local6, row.LocalAddr, row.dwLocalScopeId) || !remote) {
            ReportCloseFailure(platform::ERROR_NOT_FOUND, "setTcp6Entry");
            return long(platform::ERROR_NOT_FOUND);
        }
        row.dwLocalPort = platform::htons(std::uint16_t(localPort));
        row.RemoteAddr = *remote;
        // A link-local partner is reached through the interface of the local end.
        const bool linkLocal = row.RemoteAddr[0] == 0xFE && (row.RemoteAddr[1] & 0xC0) == 0x80;
        row.dwRemoteScopeId = linkLocal ? row.dwLocalScopeId : 0;
        row.dwRemotePort = platform::htons(std::uint16_t(remotePort));
        const std::uint32_t e = platform::Use<platform::IpHelper>().SetTcp6Entry(row);
        if (e != platform::NO_ERROR)
            ReportCloseFailure(e, "setTcp6Entry");
        return long(e);
    }

    platform::MIB_TCPROW row{};
    row.dwState = platform::MIB_TCP_STATE_DELETE_TCB;
    row.dwLocalAddr = key;
    row.dwLocalPort = platform::htons(std::uint16_t(localPort));
    row.dwRemoteAddr = platform::inet_addr(ResolveName(computer));
    row.dwRemotePort = platform::htons(std::uint16_t(remotePort));
    const std::uint32_t e = platform::Use<platform::IpHelper>().SetTcpEntry(row);
    if (e != platform::NO_ERROR)
        ReportCloseFailure(e);
    return long(e);
}

platform::MIB_TCPROW TcpCloseRow(const platform::MIB_TCPROW& seen)
{
    platform::MIB_TCPROW row = seen;
    row.dwState = platform::MIB_TCP_STATE_DELETE_TCB;
    return row;
}

platform::MIB_TCP6ROW Tcp6CloseRow(const platform::MIB_TCP6ROW& seen)
{
    platform::MIB_TCP6ROW row = seen;
    row.State = platform::MIB_TCP_STATE_DELETE_TCB;
    // A link-local partner is reached through the interface of the local end.
    const bool linkLocal = row.RemoteAddr[0] == 0xFE && (row.RemoteAddr[1] & 0xC0) == 0x80;
    if (linkLocal && row.dwRemoteScopeId == 0)
        row.dwRemoteScopeId = row.dwLocalScopeId;
    return row;
}

long KickTcpEndpoints(const TcpEndpoints& ends)
{
    auto& ip = platform::Use<platform::IpHelper>();
    if (ends.v6) {
        const std::uint32_t e = ip.SetTcp6Entry(Tcp6CloseRow(ends.row6));
        if (e != platform::NO_ERROR)
            ReportCloseFailure(e, "setTcp6Entry");
        return long(e);
    }
    const std::uint32_t e = ip.SetTcpEntry(TcpCloseRow(ends.row));
    if (e != platform::NO_ERROR)
        ReportCloseFailure(e);
    return long(e);
}

}  // namespace vardolin::engine
