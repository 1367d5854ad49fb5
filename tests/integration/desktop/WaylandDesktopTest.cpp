// The program under a Wayland compositor (weston, headless) without any X
// display: the window maps, the first tick minimises it, an enemy's arrival
// reaches it, and a second start hands over to the first. The client's
// side of the protocol (WAYLAND_DEBUG) is what is looked at.
#include "DesktopFixture.h"

namespace desktop {
namespace {

class WaylandTest : public DesktopTest {
protected:
    std::unique_ptr<Child> weston;
    std::string socket;

    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!Have("/usr/bin/weston") || !fs::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"))
            GTEST_SKIP() << "weston or qt6-wayland is not installed";
        // The compositor's socket in the test's own 0700 runtime folder, the
        // one the program's guard uses too.
        socket = "vardolin-test-" + std::to_string(getpid());
        weston = std::make_unique<Child>(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", (dir / "run").string()}}, dir / "weston.out");
        ASSERT_TRUE(Eventually([&] { return fs::exists(dir / "run" / socket); }, 100)) << ReadAll(dir / "weston.out");
        // The window's widgets draw into shared memory; Qt's EGL buffer
        // integration would only load Mesa's software driver, which keeps
        // memory past its unloading at exit that LeakSanitizer can no
        // longer tell apart from a leak of the program's own.
        extraEnv = {{"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", socket},
                    {"QT_QPA_PLATFORM", "wayland"},
                    {"QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none"},
                    {"WAYLAND_DEBUG", "1"}};
    }
    void TearDown() override
    {
        copies.clear();
        weston.reset();
        DesktopTest::TearDown();
    }
    std::string Out(int copy) const { return ReadAll(dir / ("vardolin" + std::to_string(copy) + ".out")); }
    // The end of a protocol trace, where a sanitizer's report would be.
    static std::string Tail(const std::string& out) { return out.substr(out.size() > 8000 ? out.size() - 8000 : 0); }
    bool Sent(int copy, const std::string& request) const { return Out(copy).find("-> " + request) != std::string::npos; }
};

TEST_F(WaylandTest, TheWindowMapsAndASecondStartHandsOverToTheFirst)
{
    Child& first = Start();
    // Mapped: a toplevel with the program's title whose surface got a
    // buffer once the compositor had configured it.
    ASSERT_TRUE(Eventually(
        [&] {
            const std::string out = Out(0);
            const auto configured = out.find("-> xdg_surface@");
            return Sent(0, "xdg_toplevel") && out.find("set_title(\"0/0 - Vardolin\")") != std::string::npos &&
                   configured != std::string::npos && out.find(".attach(wl_buffer@", configured) != std::string::npos;
        },
        100))
        << Out(0);
    const std::string out = Out(0);
    EXPECT_NE(out.find("ack_configure("), std::string::npos);
    // The first tick minimises it.
    EXPECT_TRUE(Eventually([&] { return Out(0).find(".set_minimized()") != std::string::npos; }, 100)) << Out(0);

    // An enemy's arrival reaches the window; the activation request goes to
    // the compositor when it offers xdg-activation.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.6"), 0);
    EXPECT_TRUE(Eventually([&] { return Out(0).find("set_title(\"2/0 - Vardolin\")") != std::string::npos; }, 50));
    if (Out(0).find("\"xdg_activation_v1\"") != std::string::npos)
        EXPECT_TRUE(Eventually([&] { return Out(0).find("xdg_activation_v1@") != std::string::npos &&
                                            Out(0).find(".activate(") != std::string::npos; },
                               50))
            << Out(0);
    else
        RecordProperty("xdg_activation", "not offered by this compositor");

    // The second start talks to the first and ends with 0 before it makes a
    // window of its own.
    Child& second = Start({"/x", "report.txt"});
    ASSERT_TRUE(second.WaitExit(15000ms));
    EXPECT_EQ(second.ExitCode(), 0) << Tail(Out(1));
    EXPECT_FALSE(Sent(1, "xdg_toplevel")) << Out(1);
    EXPECT_TRUE(first.Running());

    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitExit(10000ms));
    EXPECT_EQ(first.ExitCode(), 0) << Tail(Out(0));
    EXPECT_EQ(Out(0).find("cannot connect to X server"), std::string::npos);
}

}  // namespace
}  // namespace desktop
