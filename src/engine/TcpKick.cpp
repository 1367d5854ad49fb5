#include "engine/TcpKick.h"

#include "config/Settings.h"
#include "log/Log.h"
#include "platform/Dialogs.h"
#include "platform/ErrorText.h"
#include "platform/TcpTable.h"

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

void ReportCloseFailure(std::uint32_t code, const char* call)
{
    log::LogError(call, long(code));
    platform::ShowMessage(KickErrorText(code), "Vardolin", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace

long KickConnection(const platform::Connection& connection)
{
    const platform::Result r = platform::Use<platform::TcpTable>().Close(connection);
    if (!r.ok())
        ReportCloseFailure(r.code, connection.family == platform::AddressFamily::IPv6 ? "setTcp6Entry" : "setTcpEntry");
    return long(r.code);
}

}  // namespace vardolin::engine
