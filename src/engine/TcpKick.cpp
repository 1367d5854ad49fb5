#include "engine/TcpKick.h"

#include "config/PortNames.h"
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
    std::string text = platform::SysErrorMessage(code);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
        text.pop_back();
    return text + "!";
}

namespace {

void ReportCloseFailure(std::uint32_t code)
{
    log::LogError("setTcpEntry", long(code));
    platform::ShowMessage(KickErrorText(code), "Vardolin", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

long KickTcpConnection(const std::string& computer, const std::string& users, std::uint32_t key)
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

}  // namespace vardolin::engine
