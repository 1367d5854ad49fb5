/*
 * Words the counts first, then puts the alarm state on a new line.
 */
#include "ui/TrayText.h"

#include "res/ConfigTexts.h"
#include "res/DesktopTexts.h"

namespace vardolin::ui {

std::string TrayToolTipText(std::uint32_t sessions, std::uint32_t opens, bool alarm)
{
    // Each count is worded separately, so 1 session can stand beside 3 open files.
    const std::string counts = res::Format(
        res::Tr(res::sTrayTip), {res::TrCount(res::sTraySessions, sessions), res::TrCount(res::sTrayOpenFiles, opens)});
    return counts + "\n" + res::Tr(alarm ? res::sTrayAlarm : res::sTrayQuiet);
}

}  // namespace vardolin::ui
