// The line under the grid: which reading or link state it tells, in the
// built-in texts.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "ui/StatusLine.h"

namespace vardolin::ui {
namespace {

TEST(StatusLine, TellsWhySessionsOrTheirOpenFilesAreMissing)
{
    using service::LinkState;
    struct Case {
        LinkState link;
        std::uint32_t result;
        bool level10;
        const char* says;  // "" for a hidden line
    } cases[] = {
        {LinkState::Direct, 0u, false, ""},
        {LinkState::Attached, 0u, false, ""},
        // Root reading itself falls back to level 10 only when the server
        // refuses; the line then is the refusal's, not the group's.
        {LinkState::Direct, 0u, true, ""},
        // An ordinary user through the service: who is connected, no opens.
        {LinkState::Attached, 0u, true,
         "A figyelő szolgáltatás a nyitott fájlokat csak a(z) samba-admins csoport tagjainak mutatja meg."},
        {LinkState::Lost, 0u, true, "nem válaszol"},
        {LinkState::NotRunning, platform::ERROR_SERVICE_NOT_ACTIVE, false, "nem fut (/run/test.sock)"},
        {LinkState::Direct, platform::ERROR_ACCESS_DENIED, false, "csak a root olvashatja"},
        {LinkState::Attached, platform::kServerNotStarted, true, "smbd"},
        {LinkState::Direct, 2140, false, "#2140"},
    };
    for (const Case& c : cases) {
        StatusInputs in;
        in.link = c.link;
        in.sessionListResult = c.result;
        in.level10 = c.level10;
        in.serviceGroup = "samba-admins";
        in.socketPath = "/run/test.sock";
        const std::string text = StatusLineText(in);
        if (*c.says == '\0')
            EXPECT_EQ(text, "") << int(c.link) << " " << c.result;
        else
            EXPECT_NE(text.find(c.says), std::string::npos) << int(c.link) << " " << c.result << ": " << text;
    }
}

TEST(StatusLine, AGroupNameIsShownAsData)
{
    StatusInputs in;
    in.link = service::LinkState::Attached;
    in.level10 = true;
    in.serviceGroup = "grp\n\x1b[31mred";
    const std::string text = StatusLineText(in);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

}  // namespace
}  // namespace vardolin::ui
