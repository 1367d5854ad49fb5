#include "log/Errors.h"

#include "platform/Dialogs.h"

namespace vardolin::log {

void ReportError(const std::string& text)
{
    platform::ShowMessage(text, "Vardolin", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace vardolin::log
