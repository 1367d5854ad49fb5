// The command line of the three modes: what each one accepts, what it
// refuses before anything starts, and what stays for a running copy.
#include <gtest/gtest.h>

#include "ui/CommandLine.h"

namespace vardolin::ui {
namespace {

// The mode goes by the whole line, not by its first word: "--metrics 9475 --service" is service
// mode although the flag comes last. A request for help outranks an unknown option before it, so
// "--bogus --help" prints help instead of refusing.
TEST(CommandLine, EachModeKnowsItsOptionsAndRefusesOthers)
{
    using A = EarlyAction;
    using M = RunMode;
    // A row fixes the mode even where the line is refused, since the usage text shown then depends
    // on it. A misspelt double-dash option is refused in all three modes, while a bare word is
    // refused by the service but accepted by the window.
    struct Case {
        std::vector<std::string> args;  // after the program
        M mode;
        A action;
        const char* why;  // part of the reason for BadUsage
    } cases[] = {
        {{}, M::Window, A::Run, ""},
        // Parameters for a running copy, single-dash ones too.
        {{"hello", "-x", "C:\\VARDOLIN.EXE", "-", "--"}, M::Window, A::Run, ""},
        {{"--servce"}, M::Window, A::BadUsage, "unknown option --servce"},
        {{"param", "--tray=1"}, M::Window, A::BadUsage, "unknown option --tray"},
        {{"--version"}, M::Window, A::PrintVersion, ""},
        {{"-V"}, M::Window, A::PrintVersion, ""},
        {{"-h"}, M::Window, A::PrintHelp, ""},
        {{"--bogus", "--help"}, M::Window, A::PrintHelp, ""},
        {{"--service"}, M::Service, A::Run, ""},
        {{"--service", "--events", "-", "--metrics=127.0.0.1:9475"}, M::Service, A::Run, ""},
        {{"--metrics", "9475", "--service"}, M::Service, A::Run, ""},
        {{"--service", "--evnets", "-"}, M::Service, A::BadUsage, "unknown option --evnets"},
        {{"--service", "--events"}, M::Service, A::BadUsage, "--events needs a value"},
        {{"--service", "--metrics="}, M::Service, A::BadUsage, "--metrics needs a value"},
        {{"--service", "extra"}, M::Service, A::BadUsage, "unexpected argument extra"},
        {{"--service", "--help"}, M::Service, A::PrintHelp, ""},
        {{"--history", "--csv", "--since", "2026-12-21"}, M::History, A::Run, ""},
        {{"--history", "--jsn"}, M::History, A::BadUsage, "unknown option --jsn"},
        {{"--history", "--until"}, M::History, A::BadUsage, "--until needs a value"},
        {{"--history", "--csv", "--json"}, M::History, A::BadUsage, "exclude each other"},
        {{"--history", "-h"}, M::History, A::PrintHelp, ""},
        // --service comes first; the history's options are unknown to it.
        {{"--history", "--service"}, M::Service, A::BadUsage, "unknown option --history"},
        {{"--service", "--metrics", "1", "--csv"}, M::Service, A::BadUsage, "unknown option --csv"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The parser takes the whole argument vector, program name first; the row is const, so the
        // name goes into a copy.
        args.insert(args.begin(), "vardolin");
        const EarlyOptions o = ParseEarlyOptions(args);
        const std::string name = ::testing::PrintToString(c.args);
        EXPECT_EQ(o.mode, c.mode) << name;
        EXPECT_EQ(o.action, c.action) << name;
        // Only part of the reason is looked for, so the wording around it may change; rows that
        // run or print leave it unchecked.
        if (c.action == A::BadUsage) {
            EXPECT_NE(o.why.find(c.why), std::string::npos) << name << ": " << o.why;
        }
    }
}

// The service's and the history's help must show their own options and leave out the other's,
// while the window's help has to lead to both modes.
TEST(CommandLine, EachModeHasItsOwnHelpAndUsage)
{
    const std::string window = HelpText(RunMode::Window), service = HelpText(RunMode::Service),
                      history = HelpText(RunMode::History);
    EXPECT_NE(window.find("--service"), std::string::npos);
    EXPECT_NE(window.find("--history"), std::string::npos);
    EXPECT_NE(service.find("Usage: vardolin --service"), std::string::npos) << service;
    EXPECT_NE(service.find("--metrics"), std::string::npos) << service;
    EXPECT_EQ(service.find("--csv"), std::string::npos) << service;
    EXPECT_NE(history.find("Usage: vardolin --history"), std::string::npos) << history;
    EXPECT_NE(history.find("--since"), std::string::npos) << history;
    EXPECT_EQ(history.find("--metrics"), std::string::npos) << history;

    // The parsed result goes on to UsageText whole, because the text needs both its reason and its
    // mode.
    const EarlyOptions bad = ParseEarlyOptions({"vardolin", "--service", "--evnets", "-"});
    const std::string usage = UsageText(bad);
    // rfind from position 0 can match only there, so this is a prefix test: the reason stands on
    // the first line and the mode's usage directly below.
    EXPECT_EQ(usage.rfind("vardolin: unknown option --evnets\nUsage: vardolin --service", 0), 0u) << usage;
    EXPECT_NE(usage.find("vardolin --service --help"), std::string::npos) << usage;
}

}  // namespace
}  // namespace vardolin::ui
