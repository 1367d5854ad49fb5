#include "ui/StatusLine.h"

#include "log/LogFormat.h"
#include "platform/Win32Errors.h"
#include "res/MainWindowTexts.h"
#include "res/ServiceTexts.h"

namespace vardolin::ui {

namespace {
std::string Replace(std::string text, const std::string& mark, const std::string& by)
{
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? text : text.replace(at, mark.size(), by);
}
}  // namespace

std::string StatusLineText(const StatusInputs& in)
{
    const std::uint32_t result = in.sessionListResult;
    if (!in.distrust.empty())
        return Replace(Replace(res::Tr(res::sServiceDistrusted), "%s", in.socketPath), "%s", in.distrust);
    if (in.link == service::LinkState::Lost)
        return res::Tr(res::sServiceGone);
    if (result == platform::ERROR_SERVICE_NOT_ACTIVE)
        return Replace(res::Tr(res::sServiceNotRunning), "%s", in.socketPath);
    if (result == platform::ERROR_ACCESS_DENIED)
        return res::Tr(res::sSessionsNeedRoot);
    if (result == platform::kServerNotStarted)
        return res::Tr(res::sSambaNotRunning);
    if (result != 0)
        return Replace(res::Tr(res::sSessionListFailed), "%d", std::to_string(result));
    // The service answered with who is connected only: the user is not one
    // of those it shows the open files to, and the Opens column is all 0.
    if (in.link == service::LinkState::Attached && in.level10)
        return Replace(res::Tr(res::sOpensForGroupOnly), "%s", log::EscapeControls(in.serviceGroup));
    return {};
}

}  // namespace vardolin::ui
