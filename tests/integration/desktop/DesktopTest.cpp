// Vardolin end to end on a real X server with a window manager: the title
// counts, the first tick minimising the program, the attention signal, the
// kick from the pop-up menu, the single-instance guard and the close on
// SIGTERM. Screenshots of the windows are kept in the build folder.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <pwd.h>
#include <regex>

#include "DesktopFixture.h"

namespace desktop {
namespace {

const QColor kFriend(0, 128, 128), kEnemy(255, 0, 0);

TEST_F(DesktopTest, CountsMinimisingAttentionKickAndCloseOnSigterm)
{
    Child& v = Start();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "vardolin0.out");
    // The first tick, one second in, puts the program away.
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s)) << X({"xprop", "-id", id});
    EXPECT_EQ(Title(id), "0/0 - Vardolin");

    // A friend connects: both ends are rows from 127.0.0.1; no signal.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.1"), 0);
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);
    EXPECT_FALSE(Eventually([&] { return DemandsAttention(id) || Urgent(id); }, 25));
    EXPECT_TRUE(Iconic(id));

    // An enemy from 127.0.0.6: the task-bar entry asks for attention.
    const int enemy = net.Connect("127.0.0.6");
    ASSERT_GE(enemy, 0);
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "4/0 - Vardolin"; }, 60s)) << Title(id);
    EXPECT_TRUE(AttentionShows(id)) << X({"xprop", "-id", id});
    // It blinks: the state and the hint go off and on again while minimised.
    for (int blink = 0; blink < 2; ++blink) {
        EXPECT_TRUE(WaitFor([&] { return NoAttention(id); }, 60s)) << blink;
        EXPECT_TRUE(AttentionShows(id)) << blink;
    }

    // Restored, the signal stops and stays off.
    X({"xdotool", "windowactivate", "--sync", id});
    ASSERT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    EXPECT_TRUE(WaitFor([&] { return NoAttention(id); }, 60s)) << X({"xprop", "-id", id});
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(DemandsAttention(id));
    EXPECT_FALSE(Urgent(id));

    // The grid shows friend and enemy rows.
    QImage shot;
    int enemyY = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Grab(id);
            enemyY = RowWith(shot, 60, kEnemy);
            return enemyY >= 0 && RowWith(shot, 60, kFriend) >= 0;
        },
        60s));
    Save(shot, "main-window.png");

    // Kick the enemy from the pop-up menu: its connection is reset.
    Click(id, 60, enemyY + 6, 3);
    Handled(id);
    X({"xdotool", "key", "k"});
    EXPECT_TRUE(Loopback::EndedByPeer(enemy, 5000ms));
    // The next polls see it gone; the client's own end closes with it.
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);

    // SIGTERM: no question, the closing line is written, exit code 0.
    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
    const std::string log = LogText();
    EXPECT_NE(log.find("Loggolás vége"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.6"), std::string::npos) << log;
}

TEST_F(DesktopTest, ALogThatCannotBeWrittenIsToldOnceAndNoPollRunsInsideItsBox)
{
    // A plain file where the log folder should be: no log file can be made
    // in it, not even by root.
    fs::remove_all(dir / "logs");
    std::ofstream(dir / "logs") << "not a folder\n";
    // Rows for the polls to log, so a poll inside the box would ask again.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.1"), 0);
    const auto boxes = [&] {
        std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "^Vardolin$"}));
        std::vector<std::string> all;
        // Only window numbers: a window that goes while xdotool looks makes it say so.
        for (std::string id; ids >> id;)
            if (id.find_first_not_of("0123456789") == std::string::npos)
                all.push_back(id);
        return all;
    };
    Child& v = Start();
    ASSERT_TRUE(WaitFor([&] { return boxes().size() == 1; }, 120s)) << ReadAll(dir / "vardolin0.out");
    const std::string box = boxes()[0];
    // Three poll intervals with the box open: no poll (the first one would
    // put the program away) and no second box.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(boxes().size(), 1u);
    for (const std::string& id : MainWindowIds())
        EXPECT_FALSE(Iconic(id)) << "a poll ran inside the box";
    Save(Grab(box), "log-not-writable.png");
    X({"xdotool", "windowactivate", "--sync", box});
    X({"xdotool", "key", "Return"});

    // Once it is answered the polls run, and logging is off: no more boxes.
    ASSERT_TRUE(WaitFor([&] { return boxes().empty(); }, 60s));
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s)) << X({"xprop", "-id", id});
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);
    std::this_thread::sleep_for(2000ms);
    EXPECT_TRUE(boxes().empty());
    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
    EXPECT_EQ(ReadAll(dir / "logs"), "not a folder\n");
}

// The grid row that the text colour ColorSelect (white) marks as current:
// 1 for the first data row, 0 when no row shows it. The text is smoothed,
// so a pixel counts as white when every channel is near full: black text on
// red or teal never comes near.
int CurrentRowOf(const QImage& shot, int firstRowTop, int rows)
{
    for (int r = 0; r < rows; ++r)
        for (int y = firstRowTop + 16 * r; y < firstRowTop + 16 * (r + 1) && y < shot.height(); ++y)
            for (int x = 2; x < 110 && x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::min({c.red(), c.green(), c.blue()}) >= 200)
                    return r + 1;
            }
    return 0;
}

// Text in the lowest pixel rows of the window, where the status line sits
// under the grid: the count of near-black pixels there (the grid's own
// bottom, white with a grey frame, has none).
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

TEST_F(DesktopTest, TheCurrentRowStaysOnItsComputerWhenRowsAboveItLeave)
{
    Child& v = Start();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "vardolin0.out");
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s));

    // Four enemies, 127.0.0.2 to .5: the server ends of their connections are
    // the first four rows, in that order (local 127.0.0.1 sorts first); the
    // client ends, from 127.0.0.1 and so friends, follow.
    Loopback net;
    std::map<int, int> client;
    for (int host = 2; host <= 5; ++host) {
        client[host] = net.Connect(("127.0.0." + std::to_string(host)).c_str());
        ASSERT_GE(client[host], 0) << host;
    }
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "8/0 - Vardolin"; }, 60s)) << Title(id);
    X({"xdotool", "windowactivate", "--sync", id});
    ASSERT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    QImage shot;
    int top = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Grab(id);
            top = RowWith(shot, 60, kEnemy);
            return top >= 0;
        },
        60s));
    // No Samba server runs in the test's namespace: the line under the grid
    // says so.
    EXPECT_GT(TextPixelsAtTheBottom(shot), 50);
    // The rows are 16 pixels high: four red, then four teal.
    ASSERT_EQ(shot.pixelColor(60, top + 3 * 16 + 8), kEnemy);
    ASSERT_EQ(shot.pixelColor(60, top + 4 * 16 + 8), kFriend);

    // The user picks 127.0.0.4's row, the third.
    Click(id, 60, top + 2 * 16 + 8, 1);
    const bool picked = WaitFor([&] { return CurrentRowOf(Grab(id), top, 8) == 3; }, 60s);
    Save(Grab(id), "current-row-picked.png");
    ASSERT_TRUE(picked) << CurrentRowOf(Grab(id), top, 8);

    // .2 and .3 leave: two polls later the grid has four rows, and the
    // highlight has moved up with 127.0.0.4 to the first, still red.
    net.Close(client[2]);
    net.Close(client[3]);
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "4/0 - Vardolin"; }, 60s)) << Title(id);
    // The grid drawn with its four rows: the fifth row's place is empty.
    WaitFor([&] {
        shot = Grab(id);
        return RowWith(shot.copy(0, top + 4 * 16, shot.width(), 16), 60, kEnemy) < 0 &&
               RowWith(shot.copy(0, top + 4 * 16, shot.width(), 16), 60, kFriend) < 0;
    });
    Save(shot, "current-row-followed.png");
    EXPECT_EQ(CurrentRowOf(shot, top, 4), 1);
    EXPECT_EQ(shot.pixelColor(60, top + 8), kEnemy);
    EXPECT_EQ(shot.pixelColor(60, top + 2 * 16 + 8), kFriend);

    // "K&ilök" from the main menu hits 127.0.0.4, not 127.0.0.5.
    X({"xdotool", "key", "alt+m"});
    Handled(id);
    X({"xdotool", "key", "i"});
    EXPECT_TRUE(Loopback::EndedByPeer(client[4], 5000ms));
    EXPECT_FALSE(Loopback::EndedByPeer(client[5], 1500ms));

    // Its rows leave with the next poll: no row is current, and the kick,
    // asked for anyway, closes nothing.
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);
    WaitFor([&] {
        shot = Grab(id);
        return RowWith(shot.copy(0, top + 2 * 16, shot.width(), 16), 60, kEnemy) < 0 &&
               RowWith(shot.copy(0, top + 2 * 16, shot.width(), 16), 60, kFriend) < 0;
    });
    EXPECT_EQ(CurrentRowOf(shot, top, 2), 0);
    EXPECT_EQ(shot.pixelColor(60, top + 8), kEnemy);  // 127.0.0.5 is still there
    // The menu opened by a click on its title this time ("K&ilök" shows
    // disabled in the screenshot); its access key does nothing.
    Click(id, 30, top / 4, 1);
    Handled(id);
    Save(Display::Get().Screen()->grabWindow(0).toImage(), "menu-without-current-row.png");
    X({"xdotool", "key", "i"});
    Handled(id);
    X({"xdotool", "key", "Escape"});
    EXPECT_FALSE(Loopback::EndedByPeer(client[5], 2500ms));
    EXPECT_EQ(Title(id), "2/0 - Vardolin");

    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
}

TEST_F(DesktopTest, ASecondStartRaisesTheFirstAndEndsWithZero)
{
    Child& first = Start();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "vardolin0.out");
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s));

    Child& second = Start({"/x", "report.txt"});
    ASSERT_TRUE(second.WaitExit(15000ms));
    EXPECT_EQ(second.ExitCode(), 0) << ReadAll(dir / "vardolin1.out");
    EXPECT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(MainWindowIds().size(), 1u);
    // Nothing of the second start reached the log.
    EXPECT_EQ(LogText().find("report.txt"), std::string::npos);

    // A copy that crashed leaves its socket; the next start takes its place.
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitExit(5000ms));
    bool socketLeft = false;
    for (const auto& e : fs::directory_iterator(dir / "run"))
        socketLeft = socketLeft || fs::is_socket(e.path());
    EXPECT_TRUE(socketLeft);
    WaitFor([&] { return MainWindowIds().empty(); }, 60s);
    Child& third = Start();
    EXPECT_FALSE(MainWindowId().empty());
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(third.Running()) << ReadAll(dir / "vardolin2.out");
    third.Signal(SIGTERM);
    ASSERT_TRUE(third.WaitExit(10000ms));
    EXPECT_EQ(third.ExitCode(), 0);

    // Several starts at the same moment leave exactly one running.
    std::vector<Child*> burst;
    for (int i = 0; i < 4; ++i)
        burst.push_back(&Start());
    int ended = 0;
    WaitFor(
        [&] {
            ended = 0;
            for (Child* c : burst)
                if (!c->Running())
                    ++ended;
            return ended == 3;
        },
        120s);
    std::this_thread::sleep_for(1000ms);
    int running = 0;
    for (Child* c : burst) {
        if (c->Running())
            ++running;
        else
            EXPECT_EQ(c->ExitCode(), 0);
    }
    EXPECT_EQ(running, 1);
    EXPECT_EQ(MainWindowIds().size(), 1u);
}

// A private smbd on 127.0.0.1 (the namespace's own port 445) with a guest
// share, in a folder of its own; stopped by its pid.
class SambaServer {
public:
    explicit SambaServer(const fs::path& root) : root_(root)
    {
        for (const char* d : {"lock", "state", "cache", "pid", "private", "ncalrpc", "binddns", "log", "share"})
            fs::create_directories(root_ / d);
        fs::permissions(root_ / "share", fs::perms::all);
        std::ofstream(root_ / "share" / "report, 2026.txt") << "open files\n";
        // The guest (nobody) opens it for writing.
        fs::permissions(root_ / "share" / "report, 2026.txt",
                        fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec & ~fs::perms::others_exec);
        const std::string r = root_.string();
        std::ofstream(Conf()) << "[global]\n"
                                 "   workgroup = VARDOLINT\n"
                                 "   netbios name = VARDOLINSRV\n"
                                 "   server role = standalone server\n"
                                 "   interfaces = 127.0.0.1\n"
                                 "   bind interfaces only = yes\n"
                                 "   smb ports = 445\n"
                                 "   disable netbios = yes\n"
                                 "   lock directory = "
                              << r << "/lock\n   state directory = " << r << "/state\n   cache directory = " << r
                              << "/cache\n   pid directory = " << r << "/pid\n   private dir = " << r
                              << "/private\n   ncalrpc dir = " << r << "/ncalrpc\n   binddns dir = " << r
                              << "/binddns\n   log file = " << r
                              << "/log/log.%m\n"
                                 "   passdb backend = tdbsam\n"
                                 "   map to guest = Bad User\n"
                                 "   guest account = nobody\n"
                                 "   load printers = no\n"
                                 "   printing = bsd\n"
                                 "   printcap name = /dev/null\n"
                                 "   disable spoolss = yes\n"
                                 "[pub]\n   path = "
                              << r << "/share\n   read only = no\n   guest ok = yes\n";
        smbd_ = std::make_unique<Child>(std::vector<std::string>{"/usr/sbin/smbd", "-s", Conf().string(), "-F"},
                                        std::map<std::string, std::string>{}, root_ / "log" / "smbd.out");
        up_ = WaitFor(
            [&] {
                const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a = V4("127.0.0.1", 445);
                const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
                close(s);
                return ok && fs::exists(root_ / "pid" / "smbd.pid");
            },
            120s);
    }
    ~SambaServer()
    {
        smbd_.reset();
        // samba-dcerpcd may have been started on demand and outlive smbd.
        for (const char* name : {"samba-dcerpcd.pid", "rpcd_classic.pid"}) {
            const long pid = std::atol(ReadAll(root_ / "pid" / name).c_str());
            if (pid > 1)
                kill(pid_t(pid), SIGTERM);
        }
    }
    bool Up() const { return up_; }
    fs::path Conf() const { return root_ / "smb.conf"; }
    std::string Log() const { return ReadAll(root_ / "log" / "smbd.out"); }

private:
    fs::path root_;
    std::unique_ptr<Child> smbd_;
    bool up_ = false;
};

TEST_F(DesktopTest, ASambaClientWithAnOpenFileIsListedAndKickedOut)
{
    for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbclient", "/usr/bin/smbstatus", "/usr/bin/smbcontrol"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    // The guest account must reach the share inside the test's folder.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    SambaServer smb(dir / "smb");
    ASSERT_TRUE(smb.Up()) << smb.Log();
    WriteSettings(smb.Conf().string());

    Start();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "vardolin0.out");

    // A guest holds one file open; its session and its connection appear.
    Child client({"smbclient", "//127.0.0.1/pub", "-N", "-s", smb.Conf().string()}, {}, dir / "smbclient.out");
    client.Send("open \"report, 2026.txt\"\n");
    const std::regex withFile("^([0-9]+)/1 - Vardolin$");
    ASSERT_TRUE(WaitFor([&] { return std::regex_match(Title(id), withFile); }, 120s)) << Title(id) << "\n"
                                                                                      << ReadAll(dir / "smbclient.out");
    X({"xdotool", "windowactivate", "--sync", id});
    ASSERT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    QImage shot;
    int firstRow = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            shot = Grab(id);
            const int f = RowWith(shot, 60, kFriend), e = RowWith(shot, 60, kEnemy);
            firstRow = f < 0 ? e : (e < 0 ? f : std::min(f, e));
            return firstRow >= 0;
        },
        60s));
    Save(shot, "main-window-samba.png");
    // The server's sessions were read: no line under the grid.
    EXPECT_EQ(TextPixelsAtTheBottom(shot), 0);

    // A double click on the session: the files its user holds open.
    Click(id, 60, firstRow + 6, 1);
    X({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    std::string filesId;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "megnyitott"}));
            ids >> filesId;
            return !filesId.empty();
        },
        60s));
    EXPECT_NE(X({"xprop", "-id", filesId, "_NET_WM_NAME"}).find("nobody által megnyitott fájlok"), std::string::npos);
    std::this_thread::sleep_for(1500ms);  // a tick refreshes it while it shows
    Save(Grab(filesId), "open-files.png");
    CloseDialog(filesId);
    ASSERT_TRUE(WaitFor(
        [&] {
            return X({"xdotool", "search", "--onlyvisible", "--name", "megnyitott"}).empty();
        },
        60s));

    // "&Műveletek" -> "&Nyitott fájlok" from the keyboard: every open file.
    X({"xdotool", "key", "alt+m"});
    Handled(id);
    X({"xdotool", "key", "n"});
    std::string allId;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", "megnyitott"}));
            ids >> allId;
            return !allId.empty();
        },
        60s));
    EXPECT_NE(X({"xprop", "-id", allId, "_NET_WM_NAME"}).find("Összes megnyitott fájl"), std::string::npos);
    Save(Grab(allId), "open-files-all.png");
    CloseDialog(allId);
    ASSERT_TRUE(WaitFor(
        [&] {
            return X({"xdotool", "search", "--onlyvisible", "--name", "megnyitott"}).empty();
        },
        60s));
    // After a window opened from the menu bar by keyboard, the first right
    // click opens no pop-up menu until one more Escape (Qt 6.4 on X11; the
    // mouse path above has no such step).
    X({"xdotool", "key", "Escape"});

    // Kick the session (the first row) from the pop-up menu: the client's
    // session ends, and with it its open file.
    Click(id, 60, firstRow + 6, 1);
    Handled(id);
    Click(id, 60, firstRow + 6, 3);
    Handled(id);
    Save(Display::Get().Screen()->grabWindow(0).toImage(), "pop-up-menu.png");
    X({"xdotool", "key", "k"});
    EXPECT_TRUE(WaitFor([&] { return std::regex_match(Title(id), std::regex("^[0-9]+/0 - Vardolin$")); }, 120s))
        << Title(id);
    // The server agrees: the client's session is gone.
    std::string status;
    EXPECT_TRUE(WaitFor(
        [&] {
            status = Capture({"smbstatus", "-s", smb.Conf().string(), "--json"}, {}, dir);
            return status.find("\"sessions\": {}") != std::string::npos;
        },
        60s))
        << status;
}

// An ordinary user (nobody) beside a running smbd and no monitor service:
// the window does not read the server itself, and says in the line under
// the grid that the service is not running.
TEST_F(DesktopTest, AnOrdinaryUserIsToldUnderTheGridWhyNoSessionsShow)
{
    for (const char* tool : {"/usr/sbin/smbd", "/usr/bin/smbstatus"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr)
        GTEST_SKIP() << "no user nobody";
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::permissions(dir / "logs", fs::perms::all);
    // Its own runtime folder, as a login would give it.
    const fs::path run = dir / "run-nobody";
    fs::create_directories(run);
    ASSERT_EQ(chown(run.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    SambaServer smb(dir / "smb");
    ASSERT_TRUE(smb.Up()) << smb.Log();
    WriteSettings(smb.Conf().string());

    std::map<std::string, std::string> env = Env();
    env["XDG_RUNTIME_DIR"] = run.string();
    env["HOME"] = run.string();
    copies.push_back(
        std::make_unique<Child>(std::vector<std::string>{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                                         "--clear-groups", VARDOLIN_EXE},
                                env, dir / "nobody.out"));
    Child& v = *copies.back();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "nobody.out");
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s)) << ReadAll(dir / "nobody.out");
    // The error entry names the service that has not been started (1062).
    ASSERT_TRUE(WaitFor([&] { return LogText().find("NetSessionEnumNT függvényben #1062") != std::string::npos; }, 60s))
        << LogText();
    X({"xdotool", "windowactivate", "--sync", id});
    ASSERT_TRUE(WaitFor([&] { return Normal(id); }, 60s));
    QImage shot;
    EXPECT_TRUE(WaitFor(
        [&] {
            shot = Grab(id);
            // Drawn (the silver header shows), with text under the grid.
            return RowWith(shot, 60, QColor(192, 192, 192)) >= 0 && TextPixelsAtTheBottom(shot) > 50;
        },
        60s));
    Save(shot, "main-window-not-root.png");
    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0) << ReadAll(dir / "nobody.out");
}

// Installed under /opt/vardolin (staged in a DESTDIR) and started through
// the link in /usr/local/bin: the program knows itself as installed from its
// real executable and reads the packaged port names from share/vardolin
// (the test's settings folder holds no table of the user's), and the
// desktop entry names the installed program.
TEST_F(DesktopTest, StartedThroughTheInstalledLinkItFindsItsOwnFiles)
{
    const fs::path stage = dir / "stage";
    int rc = -1;
    const std::string out = Capture({"cmake", "--install", VARDOLIN_BINARY_DIR, "--prefix", "/opt/vardolin"},
                                    {{"DESTDIR", stage.string()}}, dir, &rc);
    ASSERT_EQ(rc, 0) << out;
    const fs::path link = stage / "usr/local/bin/vardolin";
    ASSERT_TRUE(fs::is_symlink(link)) << out;
    EXPECT_TRUE(fs::exists(stage / "opt/vardolin/share/vardolin/vardolin.ENU"));
    EXPECT_TRUE(fs::exists(stage / "usr/local/share/icons/hicolor/32x32/apps/vardolin.png"));
    const std::string entry = ReadAll(stage / "usr/local/share/applications/io.github.vardolin.Vardolin.desktop");
    EXPECT_NE(entry.find("Exec=/opt/vardolin/bin/vardolin\n"), std::string::npos) << entry;
    // Only the packaged default: a table beside the executable or in the
    // settings folder would make this pass for the wrong reason.
    const fs::path ports = stage / "opt/vardolin/share/vardolin/Ports.dat";
    ASSERT_TRUE(fs::exists(ports)) << "Ports.dat was not installed into share/vardolin:\n" << out;
    ASSERT_FALSE(fs::exists(stage / "opt/vardolin/bin/Ports.dat"));
    ASSERT_FALSE(fs::exists(dir / "Ports.dat"));

    // A connection to port 21 ("ftp" in the table) from a friend.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = V4("127.0.0.1", 21);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(listener, 4);
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);

    copies.push_back(std::make_unique<Child>(std::vector<std::string>{link.string()}, Env(), dir / "linked.out"));
    EXPECT_TRUE(WaitFor([&] { return LogText().find("»ftp") != std::string::npos; }, 120s))
        << LogText() << ReadAll(dir / "linked.out");
    close(s);
    close(c);
    close(listener);
}

}  // namespace
}  // namespace desktop
