// The monitor service as root and windows of real non-root users as its
// clients, on a real X server beside a real smbd with a client holding a
// file open: a member of the service's group sees the open and kicks the
// client for real; another user sees the session with no opens and is
// refused the kick; a service that restarts costs the window no row; a
// hostile user's flood of connections and garbage leaves the service
// serving the others.
#include <grp.h>
#include <pwd.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <regex>

#include "integration/desktop/Desktop.h"
#include "integration/desktop/Display.h"
#include "integration/desktop/WindowPing.h"
#include "integration/samba/SambaHarness.h"
#include "SambaSuite.h"
#include "TestUsers.h"
#include "platform/LocalSocket.h"
#include "platform/SambaServer.h"
#include "service/Protocol.h"
#include "service/ServiceLink.h"
#include "support/TempFolder.h"

namespace desktop {
namespace {

namespace st = vardolin::sambatest;

const fs::path kArtefacts = fs::path(VARDOLIN_BINARY_DIR) / "artefacts" / "service";
const QColor kEnemy(255, 0, 0);

// Dark pixels in the lowest rows of a window: text in the line under the grid.
int TextPixelsAtTheBottom(const QImage& shot, int rows = 30)
{
    int n = 0;
    for (int y = std::max(0, shot.height() - rows); y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += std::max({c.red(), c.green(), c.blue()}) < 90 ? 1 : 0;
        }
    return n;
}

class ServiceDesktopTest : public SambaSuite {
protected:
    fs::path dir;
    std::unique_ptr<Child> service;
    std::vector<std::unique_ptr<Child>> windows;
    int serviceRuns = 0;

    void SetUp() override
    {
        if (!InOwnNetworkNamespace())
            GTEST_SKIP() << "needs root for a network namespace of its own";
        if (!Display::Get().Ok() && Display::Get().Missing())
            GTEST_SKIP() << Display::Get().Why();
        ASSERT_TRUE(Display::Get().Ok()) << Display::Get().Why();
        ASSERT_TRUE(setupProblem.empty()) << setupProblem;
        std::string t = (fs::temp_directory_path() / "vardolin-svc-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(dir / "slogs");
        fs::create_directories(kArtefacts);
        // The service's settings: its log folder, every log line, one-second
        // polls, and the group it serves in full.
        std::ofstream(dir / "service.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (dir / "slogs").string()
            << "/\"\r\n\"LogLevel\"=dword:0000000f\r\n\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n\"ServiceGroup\"=\""
            << kGroup << "\"\r\n";
    }
    void TearDown() override
    {
        windows.clear();
        service.reset();
        vardolin::testsupport::RemoveTestFolder(dir, HasFailure());
    }

    std::string Socket() const { return (dir / "vardolin.sock").string(); }

    void StartService()
    {
        const fs::path out = dir / ("service" + std::to_string(serviceRuns++) + ".out");
        service = std::make_unique<Child>(
            std::vector<std::string>{VARDOLIN_EXE, "--service"},
            std::map<std::string, std::string>{{"VARDOLIN_SERVICE_SOCKET", Socket()},
                                               {"VARDOLIN_REGISTRY", (dir / "service.reg").string()},
                                               {"VARDOLIN_SMB_CONF", server.Conf().string()},
                                               {"QT_QPA_PLATFORM", ""}},
            out);
        ASSERT_TRUE(
            WaitFor([&] { return ReadAll(out).find("The monitor service started") != std::string::npos; }, 120s))
            << ReadAll(out);
    }

    // A window of user, with settings and a log folder of its own that it
    // may write: whatever lands there was written by the window. Given
    // settings, it uses those instead (the machine's, as the service does).
    std::string StartWindow(const char* user, const fs::path& settings = {})
    {
        const passwd* pw = getpwnam(user);
        if (pw == nullptr) {
            ADD_FAILURE() << "no user " << user;
            return {};
        }
        const fs::path home = dir / user;
        fs::create_directories(home / "run");
        fs::create_directories(home / "logs");
        std::ofstream(home / "window.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n\"LogPath\"=\""
            << (home / "logs").string()
            << "/\"\r\n\"LogLevel\"=dword:0000000f\r\n\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n\"WatchTcpIp\"=dword:00000000\r\n";
        for (const fs::path& p : {home, home / "run", home / "logs", home / "window.reg"})
            EXPECT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
        fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
        std::map<std::string, std::string> env = Display::Get().Env();
        env["XDG_RUNTIME_DIR"] = (home / "run").string();
        env["HOME"] = home.string();
        env["TMPDIR"] = home.string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["VARDOLIN_REGISTRY"] = (settings.empty() ? home / "window.reg" : settings).string();
        env["VARDOLIN_AUTOSTART_DIR"] = (home / "autostart").string();
        env["VARDOLIN_SERVICE_SOCKET"] = Socket();
        env["VARDOLIN_SMB_CONF"] = server.Conf().string();
        windows.push_back(std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/setpriv", "--reuid=" + std::string(user),
                                     "--regid=" + std::to_string(pw->pw_gid), "--init-groups", VARDOLIN_EXE},
            env, dir / (std::string(user) + ".out")));
        std::string id;
        WaitFor(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--pid", std::to_string(windows.back()->Pid()), "--name",
                                          "^[0-9]+/[0-9]+ - Vardolin$"}));
                ids >> id;
                return !id.empty();
            },
            120s);
        EXPECT_FALSE(id.empty()) << ReadAll(dir / (std::string(user) + ".out"));
        return id;
    }

    std::string X(const std::vector<std::string>& argv) const { return Capture(argv, Display::Get().Env(), dir); }
    std::string Title(const std::string& id) const
    {
        const std::string out = X({"xprop", "-id", id, "WM_NAME"});
        const auto q = out.find('"');
        return q == std::string::npos ? std::string() : out.substr(q + 1, out.rfind('"') - q - 1);
    }
    bool Normal(const std::string& id) const
    {
        return X({"xprop", "-id", id, "WM_STATE"}).find("window state: Normal") != std::string::npos;
    }
    void Restore(const std::string& id) const
    {
        X({"xdotool", "windowactivate", "--sync", id});
        EXPECT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    }
    QImage Grab(const std::string& id) const
    {
        return Display::Get().Screen()->grabWindow(WId(std::stoul(id))).toImage();
    }
    // A shot once the window is drawn: its silver grid header shows.
    QImage Drawn(const std::string& id) const
    {
        QImage shot;
        WaitFor(
            [&] {
                shot = Grab(id);
                for (int y = 0; y < shot.height(); ++y)
                    if (shot.pixelColor(60, y) == QColor(192, 192, 192))
                        return true;
                return false;
            },
            60s);
        return shot;
    }
    void Click(const std::string& id, int x, int y, int button) const
    {
        const std::string info = X({"xwininfo", "-id", id});
        std::smatch mx, my;
        static const std::regex ax("Absolute upper-left X: +(-?[0-9]+)"), ay("Absolute upper-left Y: +(-?[0-9]+)");
        ASSERT_TRUE(std::regex_search(info, mx, ax) && std::regex_search(info, my, ay)) << info;
        X({"xdotool", "mousemove", std::to_string(std::stoi(mx[1]) + x), std::to_string(std::stoi(my[1]) + y), "click",
           std::to_string(button)});
    }
    // Kicks the first row from the pop-up menu.
    void KickFirstRow(const std::string& id) const
    {
        Restore(id);
        int row = -1;
        QImage shot;
        ASSERT_TRUE(WaitFor(
            [&] {
                shot = Grab(id);
                for (int y = 0; y < shot.height() && row < 0; ++y)
                    if (shot.pixelColor(60, y) == kEnemy)
                        row = y;
                return row >= 0;
            },
            60s));
        // Each click handled before the next: the pop-up menu is open
        // when its key comes.
        Click(id, 60, row + 6, 1);
        EXPECT_TRUE(desktop::Pinged(desktop::Display::Get().Name(), id));
        Click(id, 60, row + 6, 3);
        EXPECT_TRUE(desktop::Pinged(desktop::Display::Get().Name(), id));
        X({"xdotool", "key", "k"});
    }
    std::string Status() const { return Capture({"smbstatus", "-s", server.Conf().string(), "--json"}, {}, dir); }
    static std::string Folder(const fs::path& folder)
    {
        std::string all;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder))
                all += ReadAll(e.path());
        return all;
    }
    void Save(const QImage& img, const std::string& name) const
    {
        EXPECT_TRUE(img.save(QString::fromStdString((kArtefacts / name).string()))) << name;
    }
};

TEST_F(ServiceDesktopTest, AMemberSeesTheOpensKeepsItsRowsThroughARestartAndKicks)
{
    st::Client client("member", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client.Ready());
    client.Open("f1.txt");
    ASSERT_TRUE(client.Opened(1));

    StartService();
    const std::string id = StartWindow(kMember);
    ASSERT_FALSE(id.empty());
    // Through the service: the session with its open file.
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "1/1 - Vardolin"; }, 120s)) << Title(id);
    Restore(id);
    QImage shot = Drawn(id);
    Save(shot, "member.png");
    EXPECT_EQ(TextPixelsAtTheBottom(shot), 0) << "nothing to say under the grid";

    // The service stops: the window says so and keeps its row.
    service->Signal(SIGTERM);
    ASSERT_TRUE(service->WaitExit(10000ms));
    EXPECT_EQ(service->ExitCode(), 0);
    EXPECT_FALSE(fs::exists(Socket())) << "the service removes the socket it made";
    ASSERT_TRUE(WaitFor([&] { return TextPixelsAtTheBottom(Drawn(id)) > 50; }, 60s));
    Save(Drawn(id), "member-service-gone.png");
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(Title(id), "1/1 - Vardolin");

    // It comes back: the window finds it by itself, and the line goes.
    StartService();
    ASSERT_TRUE(WaitFor([&] { return TextPixelsAtTheBottom(Drawn(id)) == 0; }, 120s));
    EXPECT_EQ(Title(id), "1/1 - Vardolin");

    // The kick goes to the service, which ends the client for real.
    KickFirstRow(id);
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "0/0 - Vardolin"; }, 120s)) << Title(id);
    EXPECT_TRUE(WaitFor([&] { return Status().find("\"sessions\": {}") != std::string::npos; }, 60s)) << Status();

    // One writer: the service logged, one file per run of its own; the
    // window wrote nothing. The first run saw the client arrive and never
    // leave: its stop was no departure. The second run saw it arrive (a new
    // run's first reading) and leave by the kick, with its file.
    std::vector<fs::path> runs;
    for (const auto& e : fs::directory_iterator(dir / "slogs"))
        runs.push_back(e.path());
    std::sort(runs.begin(), runs.end());
    ASSERT_EQ(runs.size(), 2u) << Folder(dir / "slogs");
    const std::string first = ReadAll(runs[0]), second = ReadAll(runs[1]);
    static const std::regex arrived(" Arrived +- [^\r\n]*vardolin-t1"), left(" Left +- [^\r\n]*vardolin-t1");
    EXPECT_TRUE(std::regex_search(first, arrived)) << first;
    EXPECT_FALSE(std::regex_search(first, left)) << first;
    EXPECT_TRUE(std::regex_search(second, left)) << second;
    EXPECT_NE(second.find("f1.txt"), std::string::npos) << second;
    EXPECT_EQ(Folder(dir / kMember / "logs"), "");
}

TEST_F(ServiceDesktopTest, AnotherUserSeesTheSessionWithoutOpensAndIsRefusedTheKick)
{
    st::Client client("other", "priv", "vardolin-t2", server.port);
    ASSERT_TRUE(client.Ready());
    client.Open("f2.txt");
    ASSERT_TRUE(client.Opened(1));

    StartService();
    const std::string id = StartWindow(kOther);
    ASSERT_FALSE(id.empty());
    // Who is connected, and no opens.
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "1/0 - Vardolin"; }, 120s)) << Title(id);
    Restore(id);
    // The line under the grid says who sees the open files (the member's
    // window above has none).
    EXPECT_TRUE(Eventually([&] { return TextPixelsAtTheBottom(Drawn(id)) > 50; }, 50));
    Save(Drawn(id), "other-user.png");

    KickFirstRow(id);
    // The refusal comes back as "Access is denied!" in a box of its own: a
    // visible window of the program other than the main window (whose
    // name matches as well).
    const auto boxes = [&] {
        std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(windows.back()->Pid()),
                                  "--name", "^Vardolin$"}));
        std::vector<std::string> found;
        for (std::string w; ids >> w;)
            if (w != id && w.find_first_not_of("0123456789") == std::string::npos)
                found.push_back(w);
        return found;
    };
    ASSERT_TRUE(WaitFor([&] { return boxes().size() == 1; }, 60s));
    const std::string box = boxes()[0];
    Save(Grab(box), "other-user-kick-refused.png");
    X({"xdotool", "windowactivate", "--sync", box});
    X({"xdotool", "key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return boxes().empty(); }, 60s));
    // Nothing was ended.
    std::this_thread::sleep_for(1500ms);
    EXPECT_NE(Status().find("vardolin-t2"), std::string::npos) << Status();
    EXPECT_EQ(Title(id), "1/0 - Vardolin");
    EXPECT_EQ(Folder(dir / kOther / "logs"), "");
}

// The window and the service share the machine's settings, root's file in
// root's folder: a member's Setup window saves through the service, which
// stores the change as root; a change of the log folder, where root writes,
// is refused with "Access is denied!" in a box and changes nothing.
TEST_F(ServiceDesktopTest, AMembersSetupSavesThroughTheServiceAndMayNotMoveItsLogFolder)
{
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const fs::path settings = dir / "service.reg";
    ASSERT_EQ(chmod(settings.c_str(), 0644), 0);
    StartService();
    const std::string id = StartWindow(kMember, settings);
    ASSERT_FALSE(id.empty());
    // Each key handled before the next: the program answers the window
    // manager's ping only after every key that reached it before the ping,
    // so the next key goes where the last one put the focus.
    const auto keys = [&](const std::string& list) {
        std::istringstream in(list);
        for (std::string k; in >> k;) {
            X({"xdotool", "key", k});
            EXPECT_TRUE(desktop::Pinged(desktop::Display::Get().Name(), id)) << "the window does not answer";
        }
    };
    // The window puts itself away at its first tick; it is brought back
    // and is the active window before any key.
    Eventually([&] { return X({"xprop", "-id", id, "WM_STATE"}).find("Iconic") != std::string::npos; }, 100);
    const auto active = [&](const std::string& w) {
        return Eventually(
            [&] {
                std::string now = X({"xdotool", "getactivewindow"});
                while (!now.empty() && (now.back() == '\n' || now.back() == ' '))
                    now.pop_back();
                return now == w;
            },
            50);
    };
    const auto openSettings = [&] {
        Restore(id);
        if (!active(id))
            return std::string();
        keys("alt+s p");
        std::string setup;
        Eventually(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"}));
                ids >> setup;
                return !setup.empty();
            },
            50);
        if (setup.empty() || !active(setup))
            return std::string();
        return setup;
    };

    // "Back" has the focus; Tab reaches the tabs (Logging), then the log
    // folder, its Browse and the first log option, which space unticks.
    std::string setup = openSettings();
    ASSERT_FALSE(setup.empty()) << ReadAll(dir / (std::string(kMember) + ".out"));
    Save(Grab(setup), "member-setup.png");
    keys("Tab Tab Tab Tab space alt+s");
    std::string stored;
    EXPECT_TRUE(Eventually(
        [&] {
            stored = ReadAll(settings);
            return stored.find("\"LogLevel\"=dword:0000000e") != std::string::npos;
        },
        100))
        << stored << ReadAll(dir / (std::string(kMember) + ".out"));
    EXPECT_NE(stored.find("\"LogPath\"=\"" + (dir / "slogs").string() + "/\""), std::string::npos) << stored;
    struct stat st {};
    ASSERT_EQ(stat(settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "written by root, not by the window";
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    keys("Escape");

    // The log folder typed over and saved: refused in a box of its own.
    setup = openSettings();
    ASSERT_FALSE(setup.empty());
    keys("Tab Tab ctrl+a");
    X({"xdotool", "type", "--delay", "20", outside.string() + "/"});
    keys("alt+s");
    // The box: a window of the program named "Vardolin" that the window
    // manager shows (Qt's own leader window bears the name too, unmapped).
    const auto boxes = [&] {
        std::istringstream ids(
            X({"xdotool", "search", "--pid", std::to_string(windows.back()->Pid()), "--name", "^Vardolin$"}));
        std::vector<std::string> found;
        for (std::string w; ids >> w;)
            if (w != id && w.find_first_not_of("0123456789") == std::string::npos && Title(w) == "Vardolin" &&
                X({"xprop", "-id", w, "WM_STATE"}).find("window state: Normal") != std::string::npos)
                found.push_back(w);
        return found;
    };
    ASSERT_TRUE(Eventually([&] { return boxes().size() == 1; }, 50));
    const std::string box = boxes()[0];
    Save(Grab(box), "member-log-folder-refused.png");
    X({"xdotool", "windowactivate", "--sync", box});
    X({"xdotool", "key", "Return"});
    EXPECT_TRUE(Eventually([&] { return boxes().empty(); }, 50));
    EXPECT_EQ(ReadAll(settings), stored);
    // The service runs on, logging where root chose and nowhere else.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(service->Running());
    EXPECT_TRUE(fs::is_empty(outside));
}

// Rights are the connection's: a user added to the group is served in full
// from the next connection on (here the service's restart), and the window
// that fell back to level 10 reads the opens again.
TEST_F(ServiceDesktopTest, AUserAddedToTheGroupSeesTheOpensAfterTheServiceRestarts)
{
    st::Client client("joined", "priv", "vardolin-t2", server.port);
    ASSERT_TRUE(client.Ready());
    client.Open("f2.txt");
    ASSERT_TRUE(client.Opened(1));
    StartService();
    const std::string id = StartWindow(kOther);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "1/0 - Vardolin"; }, 120s)) << Title(id);

    ASSERT_EQ(st::RunQuiet({"usermod", "-a", "-G", kGroup, kOther}), 0);
    struct Leave {
        ~Leave() { st::RunQuiet({"gpasswd", "-d", kOther, kGroup}); }
    } leave;
    service->Signal(SIGTERM);
    ASSERT_TRUE(service->WaitExit(10000ms));
    StartService();
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "1/1 - Vardolin"; }, 120s)) << Title(id);
}

// The hostile user's part, run as that user by the test below: a thousand
// connections, garbage, an endless frame, requests past the limit; then it
// holds them until the parent lets it go.
TEST(ServiceHostileChild, Flood)
{
    const char* path = std::getenv("VARDOLIN_HOSTILE_SOCKET");
    const char* release = std::getenv("VARDOLIN_HOSTILE_RELEASE");
    if (path == nullptr || release == nullptr)
        GTEST_SKIP() << "runs only as the child of ServiceDesktopTest.AHostileUserLeavesTheServiceServingTheOthers";
    ASSERT_NE(geteuid(), 0u);
    vardolin::platform::RaiseDescriptorLimit();
    std::vector<std::unique_ptr<vardolin::platform::LocalStream>> held;
    int connected = 0;
    for (int i = 0; i < 1000; ++i) {
        auto s = std::make_unique<vardolin::platform::LocalStream>();
        if (!s->Connect(path, 200))
            continue;
        ++connected;
        switch (i % 4) {
        case 0:
            s->SendAll("\x7f"
                       "ELF garbage {{{[[[\n",
                       200);
            break;
        case 1:
            s->SendAll(std::string(200000, 'A'), 200);  // no end of line
            break;
        case 2: {
            std::string burst;
            for (int r = 0; r < 50; ++r)
                burst += vardolin::service::SessionDelRequest(r, "\\\\PC");
            s->SendAll(burst, 200);
            break;
        }
        default: break;  // silent
        }
        held.push_back(std::move(s));
    }
    std::printf("flooded %d\n", connected);
    std::fflush(stdout);
    for (int i = 0; i < 300 && !fs::exists(release); ++i)
        std::this_thread::sleep_for(100ms);
}

TEST_F(ServiceDesktopTest, AHostileUserLeavesTheServiceServingTheOthers)
{
    st::Client client("hostile", "priv", "vardolin-t1", server.port);
    ASSERT_TRUE(client.Ready());
    client.Open("f3.txt");
    ASSERT_TRUE(client.Opened(1));
    StartService();
    const std::string id = StartWindow(kMember);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "1/1 - Vardolin"; }, 120s)) << Title(id);

    const passwd* pw = getpwnam(kOther);
    ASSERT_NE(pw, nullptr);
    const fs::path release = dir / "release";
    Child hostile(
        {"/usr/bin/setpriv", "--reuid=" + std::string(kOther), "--regid=" + std::to_string(pw->pw_gid),
         "--clear-groups", fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=ServiceHostileChild.*"},
        {{"VARDOLIN_HOSTILE_SOCKET", Socket()}, {"VARDOLIN_HOSTILE_RELEASE", release.string()}}, dir / "hostile.out");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "hostile.out").find("flooded") != std::string::npos; }, 120s))
        << ReadAll(dir / "hostile.out");

    // While it holds its connections: a new client (root, here) is served
    // the real session with its open, and the member's window goes on.
    vardolin::service::ServiceLink link(Socket(), vardolin::platform::Use<vardolin::platform::SambaServer>(),
                                        vardolin::platform::Use<vardolin::platform::TcpTable>(), false);
    const auto reading = link.Read(vardolin::platform::ReadingLevel::Full);
    ASSERT_EQ(reading.result.code, 0u);
    EXPECT_EQ(link.State(), vardolin::service::LinkState::Attached);
    ASSERT_EQ(reading.sessions.size(), 1u);
    EXPECT_EQ(reading.sessions[0].openCount, 1u);
    std::this_thread::sleep_for(2000ms);
    EXPECT_EQ(Title(id), "1/1 - Vardolin");
    EXPECT_TRUE(service->Running());
    // None of the hostile kicks ended anything.
    EXPECT_NE(Status().find("vardolin-t1"), std::string::npos);

    std::ofstream(release) << "go\n";
    ASSERT_TRUE(hostile.WaitExit(30000ms));
    EXPECT_EQ(hostile.ExitCode(), 0) << ReadAll(dir / "hostile.out");
    EXPECT_TRUE(service->Running());
    ASSERT_EQ(link.Read(vardolin::platform::ReadingLevel::Full).result.code, 0u);
}

}  // namespace
}  // namespace desktop
