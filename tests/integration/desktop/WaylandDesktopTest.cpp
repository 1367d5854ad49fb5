// The program under a Wayland compositor (headless) without any X display:
// the window maps, the first tick minimises it, an enemy's arrival reaches
// it and its activation request reaches the compositor (where it offers
// xdg-activation), and a second start hands over to the first. Two
// compositors: Debian's weston, which has no xdg-activation, and sway,
// which has. The client's side of the protocol (WAYLAND_DEBUG) is what is
// looked at.
#include <pwd.h>

#include "DesktopFixture.h"
#include "support/TempFolder.h"

namespace desktop {
namespace {

class WaylandTest : public DesktopTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::unique_ptr<Child> compositor;
    fs::path compositorDir;
    std::string socket;  // WAYLAND_DISPLAY: a name in XDG_RUNTIME_DIR, or a path

    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!fs::exists("/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so"))
            GTEST_SKIP() << "qt6-wayland is not installed";
        if (GetParam() == "weston")
            StartWeston();
        else
            StartSway();
        if (IsSkipped() || HasFatalFailure())
            return;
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
        compositor.reset();
        vardolin::testsupport::RemoveTestFolder(compositorDir, HasFailure());
        DesktopTest::TearDown();
    }

    // The compositor's socket in the test's own 0700 runtime folder, the
    // one the program's guard uses too.
    void StartWeston()
    {
        if (!Have("/usr/bin/weston"))
            GTEST_SKIP() << "weston is not installed";
        socket = "vardolin-test-" + std::to_string(getpid());
        compositor = std::make_unique<Child>(
            std::vector<std::string>{"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0"},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", (dir / "run").string()}}, dir / "weston.out");
        ASSERT_TRUE(WaitFor([&] { return fs::exists(dir / "run" / socket); }, 120s)) << ReadAll(dir / "weston.out");
    }

    // A socket sway made in its runtime folder, by the start of its name
    // (its numbers are sway's own choice); empty while there is none.
    std::string SwaySocket(const std::string& prefix) const
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(compositorDir, ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_socket(ec))
                return entry.path().string();
        return {};
    }
    std::string SwayIpc() const { return SwaySocket("sway-ipc."); }

    // sway refuses to run as root: it runs as nobody, in a runtime folder
    // of nobody's own; the program (root here) reaches its socket by path.
    void StartSway()
    {
        const struct passwd* nobody = getpwnam("nobody");
        if (!Have("/usr/bin/sway") || nobody == nullptr)
            GTEST_SKIP() << "sway or the user nobody is missing";
        std::string t = (fs::temp_directory_path() / "vardolin-sway-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        compositorDir = t;
        ASSERT_EQ(chown(t.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        std::ofstream(compositorDir / "config") << "output HEADLESS-1 resolution 1024x768\n";
        compositor = std::make_unique<Child>(
            std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                     "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--", "sway", "-c",
                                     (compositorDir / "config").string()},
            std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", compositorDir.string()},
                                               {"HOME", compositorDir.string()},
                                               {"WLR_BACKENDS", "headless"},
                                               {"WLR_RENDERER", "pixman"},
                                               {"WLR_LIBINPUT_NO_DEVICES", "1"}},
            dir / "sway.out");
        ASSERT_TRUE(WaitFor([&] { return !(socket = SwaySocket("wayland-")).empty(); }, 120s))
            << ReadAll(dir / "sway.out");
    }
    std::string Out(int copy) const { return ReadAll(dir / ("vardolin" + std::to_string(copy) + ".out")); }
    // The end of a protocol trace, where a sanitizer's report would be.
    static std::string Tail(const std::string& out) { return out.substr(out.size() > 8000 ? out.size() - 8000 : 0); }
    bool Sent(int copy, const std::string& request) const
    {
        return Out(copy).find("-> " + request) != std::string::npos;
    }
};

TEST_P(WaylandTest, TheWindowMapsAndASecondStartHandsOverToTheFirst)
{
    Child& first = Start();
    // Mapped: a toplevel with the program's title whose surface got a
    // buffer once the compositor had configured it.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string out = Out(0);
            const auto configured = out.find("-> xdg_surface@");
            return Sent(0, "xdg_toplevel") && out.find("set_title(\"0/0 - Vardolin\")") != std::string::npos &&
                   configured != std::string::npos && out.find(".attach(wl_buffer@", configured) != std::string::npos;
        },
        120s))
        << Out(0);
    const std::string out = Out(0);
    EXPECT_NE(out.find("ack_configure("), std::string::npos);
    // The first tick minimises it.
    EXPECT_TRUE(WaitFor([&] { return Out(0).find(".set_minimized()") != std::string::npos; }, 120s)) << Out(0);

    // sway does not minimise, and its window keeps the focus: another
    // workspace takes it away, as the user's work elsewhere would.
    if (GetParam() == "sway") {
        const auto configured = [&] {
            const std::string o = Out(0);
            std::size_t n = 0;
            for (auto at = o.find("xdg_toplevel@"); at != std::string::npos; at = o.find("xdg_toplevel@", at + 1))
                n += o.compare(o.find('.', at), 11, ".configure(") == 0;
            return n;
        };
        const std::size_t before = configured();
        int rc = -1;
        const std::string said = Capture({"swaymsg", "-s", SwayIpc(), "workspace", "2"}, {}, dir, &rc);
        ASSERT_EQ(rc, 0) << said;
        ASSERT_TRUE(WaitFor([&] { return configured() > before; }, 60s)) << Tail(Out(0));
    }

    // An enemy's arrival reaches the window; the activation request goes to
    // the compositor when it offers xdg-activation.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.6"), 0);
    EXPECT_TRUE(WaitFor([&] { return Out(0).find("set_title(\"2/0 - Vardolin\")") != std::string::npos; }, 60s));
    if (GetParam() == "sway") {
        EXPECT_NE(Out(0).find("\"xdg_activation_v1\""), std::string::npos) << "sway offers xdg-activation";
    }
    if (Out(0).find("\"xdg_activation_v1\"") != std::string::npos) {
        // The request for a token, then the activation with it.
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string o = Out(0);
                const auto asked = o.find(".get_activation_token(");
                return asked != std::string::npos && o.find(".activate(\"", asked) != std::string::npos;
            },
            60s))
            << Tail(Out(0));
        // sway shows an activation without fresh input as urgency, on the
        // window and its workspace.
        if (GetParam() == "sway") {
            std::string tree;
            EXPECT_TRUE(WaitFor(
                [&] {
                    tree = Capture({"swaymsg", "-s", SwayIpc(), "-t", "get_tree"}, {}, dir);
                    return tree.find("\"urgent\": true") != std::string::npos;
                },
                60s))
                << tree;
        }
    } else {
        RecordProperty("xdg_activation", "not offered by this compositor");
    }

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

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandTest, ::testing::Values("weston", "sway"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace desktop
