// Whether the program can try to show its window, from its environment.
#include <gtest/gtest.h>

#include "ui/CommandLine.h"

using vardolin::ui::NoDisplayText;

TEST(NoDisplayText, NamesBothVariablesOnlyWhenNoDisplayAndNoPlatformIsGiven)
{
    struct Case {
        const char *platform, *display, *wayland;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, true}, {"", "", "", true},  // set but empty, as `DISPLAY= vardolin` leaves them
        {nullptr, ":0", nullptr, false},   {nullptr, nullptr, "wayland-0", false},
        {"", "", "wayland-0", false},      {"offscreen", nullptr, nullptr, false},  // the window tests' platform
        {"xcb", nullptr, nullptr, false},                                           // Qt's own message then
    };
    for (const Case& c : cases) {
        const std::string text = NoDisplayText(c.platform, c.display, c.wayland);
        SCOPED_TRACE(std::string(c.platform ? c.platform : "-") + "/" + (c.display ? c.display : "-") + "/" +
                     (c.wayland ? c.wayland : "-"));
        EXPECT_EQ(!text.empty(), c.refused);
        if (c.refused) {
            EXPECT_NE(text.find("DISPLAY nor WAYLAND_DISPLAY"), std::string::npos) << text;
        }
    }
}
