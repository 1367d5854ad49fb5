/*
 * Gives error reports one look: the program's title, an error icon and an OK button.
 */
#include "engine/Errors.h"

#include "platform/Dialogs.h"

namespace vardolin::engine {

void ReportError(const std::string& text)
{
    platform::ShowMessage(text, "Vardolin", platform::MB_OK | platform::MB_ICONERROR);
}

}  // namespace vardolin::engine
