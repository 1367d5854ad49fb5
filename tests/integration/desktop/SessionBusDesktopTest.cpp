// The program on a desktop's session bus: a real notification server
// (dunst) shows an enemy's arrival and its kick button kicks the enemy out;
// the tray icon registers with the panel's watcher, tells the counts and
// the alarm and brings the window back. The bus is the test's own.
#include "DesktopFixture.h"

namespace desktop {
namespace {

// A private session bus: dbus-daemon in the foreground, stopped by its pid.
class SessionBus {
public:
    explicit SessionBus(const fs::path& dir) : out_(dir / "bus.out")
    {
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
            std::map<std::string, std::string>{}, out_);
        WaitFor(
            [&] {
                const std::string text = ReadAll(out_);
                const auto end = text.find('\n');
                if (end != std::string::npos)
                    address_ = text.substr(0, end);
                return !address_.empty();
            },
            120s);
    }
    const std::string& Address() const { return address_; }

private:
    fs::path out_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

class SessionBusTest : public DesktopTest {
protected:
    std::unique_ptr<SessionBus> bus;

    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* tool : {"/usr/bin/dbus-daemon", "/usr/bin/dbus-monitor", "/usr/bin/dbus-send"})
            if (!Have(tool))
                GTEST_SKIP() << tool << " is not installed";
        bus = std::make_unique<SessionBus>(dir);
        ASSERT_FALSE(bus->Address().empty()) << ReadAll(dir / "bus.out");
        extraEnv["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
    }
    void TearDown() override
    {
        copies.clear();
        helpers.clear();
        bus.reset();
        DesktopTest::TearDown();
    }

    std::map<std::string, std::string> BusEnv() const
    {
        std::map<std::string, std::string> env = Display::Get().Env();
        env["DBUS_SESSION_BUS_ADDRESS"] = bus->Address();
        return env;
    }
    Child& Helper(const std::vector<std::string>& argv, const std::string& name)
    {
        helpers.push_back(std::make_unique<Child>(argv, BusEnv(), dir / (name + ".out")));
        return *helpers.back();
    }
    std::string Bus(const std::vector<std::string>& argv) const { return Capture(argv, BusEnv(), dir); }
    bool WindowExists(const std::string& title) const
    {
        return !X({"xdotool", "search", "--onlyvisible", "--name", title}).empty();
    }

    std::vector<std::unique_ptr<Child>> helpers;
};

TEST_F(SessionBusTest, AnEnemysArrivalIsNotifiedAndItsKickButtonKicksItOut)
{
    for (const char* tool : {"/usr/bin/dunst", "/usr/bin/dunstctl"})
        if (!Have(tool))
            GTEST_SKIP() << tool << " is not installed";
    // dunst's context menu goes through a dmenu of the test's choice: grep,
    // which picks the first notification's kick button from the list.
    std::ofstream(dir / "dunstrc") << "[global]\n    dmenu = /usr/bin/grep -m1 ,kick]\n";
    Helper({"dunst", "-config", (dir / "dunstrc").string()}, "dunst");
    ASSERT_TRUE(WaitFor(
        [&] {
            return Bus({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                        "/org/freedesktop/Notifications", "org.freedesktop.Notifications.GetCapabilities"})
                       .find("actions") != std::string::npos;
        },
        120s))
        << ReadAll(dir / "dunst.out");
    Helper(
        {"dbus-monitor", "--session", "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"},
        "monitor");
    // It watches once it has become a monitor (and so lost its name).
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "monitor.out").find("member=NameLost") != std::string::npos; }, 60s))
        << ReadAll(dir / "monitor.out");

    Child& v = Start();
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty()) << ReadAll(dir / "vardolin0.out");
    ASSERT_TRUE(WaitFor([&] { return Iconic(id); }, 120s));

    // A friend is not notified; the enemy from 127.0.0.6 is, with its
    // computer, its ports and the time, and the buttons.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.1"), 0);
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);
    const int enemy = net.Connect("127.0.0.6");
    ASSERT_GE(enemy, 0);
    std::string seen;
    ASSERT_TRUE(WaitFor(
        [&] {
            seen = ReadAll(dir / "monitor.out");
            return seen.find("Gép: 127.0.0.6") != std::string::npos;
        },
        120s))
        << seen;
    EXPECT_EQ(seen.find("Gép: 127.0.0.1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Ellenség érkezett"), std::string::npos) << seen;
    static const std::regex body("Gép: 127\\.0\\.0\\.6\nPortok: [0-9]+»[0-9]+\nIdő: [0-9]{4}-[0-9]{2}-[0-9]{2} "
                                 "[0-9]{2}:[0-9]{2}:[0-9]{2}");
    EXPECT_TRUE(std::regex_search(seen, body)) << seen;
    EXPECT_NE(seen.find("\"kick\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"except-computer\""), std::string::npos) << seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            return Bus({"dunstctl", "count", "displayed"}) == "1\n";
        },
        60s))
        << Bus({"dunstctl", "count"});

    // Its kick button, pressed through dunst's own menu: the enemy's
    // connection is reset, as the pop-up menu's kick does.
    Bus({"dunstctl", "context"});
    EXPECT_TRUE(Loopback::EndedByPeer(enemy, 5000ms)) << ReadAll(dir / "dunst.out");
    EXPECT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);

    // A kick pressed after its session has gone says so.
    Bus({"dunstctl", "close-all"});
    const int late = net.Connect("127.0.0.7");
    ASSERT_GE(late, 0);
    ASSERT_TRUE(
        WaitFor([&] { return ReadAll(dir / "monitor.out").find("Gép: 127.0.0.7") != std::string::npos; }, 120s));
    net.Close(late);
    ASSERT_TRUE(WaitFor([&] { return Title(id) == "2/0 - Vardolin"; }, 60s)) << Title(id);
    ASSERT_TRUE(WaitFor([&] { return Bus({"dunstctl", "count", "displayed"}) == "1\n"; }, 60s));
    Bus({"dunstctl", "context"});
    ASSERT_TRUE(WaitFor([&] { return WindowExists("^Vardolin$"); }, 60s));
    std::istringstream boxes(X({"xdotool", "search", "--onlyvisible", "--name", "^Vardolin$"}));
    std::string box;
    boxes >> box;
    Save(Grab(box), "notification-session-gone.png");
    CloseDialog(box);
    EXPECT_TRUE(WaitFor([&] { return !WindowExists("^Vardolin$"); }, 60s));

    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
}

TEST_F(SessionBusTest, TheTrayIconRegistersTellsTheAlarmBringsTheWindowBackAndHoldsTheMainMenu)
{
    Child& watcher = Helper({SNI_WATCHER}, "watcher");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "watcher.out").find("watching") != std::string::npos; }, 120s))
        << ReadAll(dir / "watcher.out");
    WriteSettings("", "\"TrayIcon\"=dword:00000001\r\n");

    Child& v = Start();
    std::string item;
    ASSERT_TRUE(WaitFor(
        [&] {
            std::smatch m;
            const std::string out = ReadAll(dir / "watcher.out");
            static const std::regex line("registered ([^\n]+)\n");
            if (std::regex_search(out, m, line))
                item = m[1];
            return !item.empty();
        },
        120s))
        << ReadAll(dir / "vardolin0.out");
    const auto tip = [&] {
        return Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
                    "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierItem", "string:ToolTip"});
    };

    // The first tick puts the window away into the tray, not the task bar.
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitFor([&] { return tip().find("0 munkamenet") != std::string::npos; }, 120s)) << tip();
    EXPECT_TRUE(WaitFor([&] { return !Normal(id) && !Iconic(id); }, 60s)) << X({"xprop", "-id", id, "WM_STATE"});
    EXPECT_NE(tip().find("Nincs riasztás"), std::string::npos) << tip();

    // An enemy arrives: the tooltip counts it and tells the alarm.
    Loopback net;
    ASSERT_GE(net.Connect("127.0.0.6"), 0);
    EXPECT_TRUE(WaitFor([&] { return tip().find("2 munkamenet") != std::string::npos; }, 60s)) << tip();
    EXPECT_NE(tip().find("Riasztás: ellenség érkezett"), std::string::npos) << tip();

    // A click on the icon (the panel calls Activate) brings the window
    // back; looked at, the alarm ends.
    Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
         "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
    EXPECT_TRUE(WaitFor([&] { return Normal(id); }, 60s)) << X({"xprop", "-id", id, "WM_STATE"});
    EXPECT_TRUE(WaitFor([&] { return tip().find("Nincs riasztás") != std::string::npos; }, 60s)) << tip();

    // The icon's menu, as a panel reads it over D-Bus (dbusmenu), holds the
    // main menu's items; its "Rendben" puts the window away again.
    const std::string menuProperty = Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item,
                                          "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                                          "string:org.kde.StatusNotifierItem", "string:Menu"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(menuProperty, m, std::regex("object path \"([^\"]+)\""))) << menuProperty;
    const std::string menu = m[1];
    const std::string layout = Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item, menu,
                                    "com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
    for (const char* label : {"_Ablak megjelenítése", "_Műveletek", "_Beállítások", "_Info", "_Rendben"})
        EXPECT_NE(layout.find(std::string("string \"") + label + "\""), std::string::npos) << label << "\n" << layout;
    static const std::regex okItem("int32 (\\d+)\\s+array \\[\\s+(?:dict entry\\([^)]*\\)\\s+)*?"
                                   "dict entry\\(\\s+string \"label\"\\s+variant\\s+string \"_Rendben\"");
    ASSERT_TRUE(std::regex_search(layout, m, okItem)) << layout;
    Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item, menu, "com.canonical.dbusmenu.Event",
         "int32:" + m[1].str(), "string:clicked", "variant:int32:0", "uint32:0"});
    EXPECT_TRUE(WaitFor([&] { return !Normal(id) && !Iconic(id); }, 60s)) << X({"xprop", "-id", id, "WM_STATE"});
    EXPECT_TRUE(v.Running());

    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
    EXPECT_TRUE(watcher.Running());
}

TEST_F(SessionBusTest, TheTrayMenusRowActionsActOnlyWhileTheWindowShowsItsRows)
{
    Helper({SNI_WATCHER}, "watcher");
    ASSERT_TRUE(Eventually([&] { return ReadAll(dir / "watcher.out").find("watching") != std::string::npos; }, 100))
        << ReadAll(dir / "watcher.out");
    WriteSettings("", "\"TrayIcon\"=dword:00000001\r\n");
    Child& v = Start();
    std::string item;
    ASSERT_TRUE(Eventually(
        [&] {
            std::smatch m;
            const std::string out = ReadAll(dir / "watcher.out");
            if (std::regex_search(out, m, std::regex("registered ([^\n]+)\n")))
                item = m[1];
            return !item.empty();
        },
        100))
        << ReadAll(dir / "vardolin0.out");
    const std::string id = MainWindowId();
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(Eventually([&] { return !Normal(id) && !Iconic(id); }, 100)) << X({"xprop", "-id", id, "WM_STATE"});

    // One enemy's connection; the grid's first row is current.
    Loopback net;
    const int enemy = net.Connect("127.0.0.6");
    ASSERT_GE(enemy, 0);
    ASSERT_TRUE(Eventually([&] { return Title(id) == "2/0 - Vardolin"; }, 100)) << Title(id);

    const std::string property = Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item,
                                      "/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                                      "string:org.kde.StatusNotifierItem", "string:Menu"});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(property, m, std::regex("object path \"([^\"]+)\""))) << property;
    const std::string menu = m[1];
    const auto menuCall = [&](const std::vector<std::string>& call) {
        std::vector<std::string> argv{"dbus-send", "--session", "--print-reply", "--dest=" + item, menu};
        argv.insert(argv.end(), call.begin(), call.end());
        return Bus(argv);
    };
    // The id of the item with this label, as a panel finds it in the layout.
    const auto itemId = [&](const std::string& label) {
        const std::string layout = menuCall(
            {"com.canonical.dbusmenu.GetLayout", "int32:0", "int32:-1", "array:string:"});
        const std::regex entry("int32 (\\d+)\\s+array \\[\\s+(?:dict entry\\([^)]*\\)\\s+)*?"
                               "dict entry\\(\\s+string \"label\"\\s+variant\\s+string \"" +
                               label + "\"");
        std::smatch found;
        return std::regex_search(layout, found, entry) ? found[1].str() : std::string();
    };
    const std::string actions = itemId("_Műveletek");
    const std::string kick = itemId("K_ilök");
    ASSERT_FALSE(actions.empty());
    ASSERT_FALSE(kick.empty());
    // The panel opens Műveletek, as a user's click would: the menu's rule
    // runs, and the answer tells the items' state.
    const auto kickEnabled = [&] {
        menuCall({"com.canonical.dbusmenu.AboutToShow", "int32:" + actions});
        const std::string props = menuCall(
            {"com.canonical.dbusmenu.GetGroupProperties", "array:int32:" + kick, "array:string:enabled"});
        return !std::regex_search(props, std::regex("\"enabled\"\\s+variant\\s+boolean false"));
    };
    const auto clickKick = [&] {
        menuCall({"com.canonical.dbusmenu.Event", "int32:" + kick, "string:clicked", "variant:int32:0", "uint32:0"});
    };

    // Away in the tray the row actions are off, and a click that reaches
    // Kilök anyway kicks nobody.
    EXPECT_FALSE(kickEnabled());
    for (const char* label : {"_Részletek", "_User -> Kivételek listája", "_Computer -> Kivételek listája"}) {
        const std::string other = itemId(label);
        ASSERT_FALSE(other.empty()) << label;
        EXPECT_NE(
            menuCall({"com.canonical.dbusmenu.GetGroupProperties", "array:int32:" + other, "array:string:enabled"})
                .find("boolean false"),
            std::string::npos)
            << label;
    }
    clickKick();
    // The window comes back: events queued before it are handled by then.
    Bus({"dbus-send", "--session", "--print-reply", "--dest=" + item, "/StatusNotifierItem",
         "org.kde.StatusNotifierItem.Activate", "int32:0", "int32:0"});
    ASSERT_TRUE(Eventually([&] { return Normal(id); }, 50)) << X({"xprop", "-id", id, "WM_STATE"});
    // Either of the connection's rows may be current: a kick of the one
    // ends the client's socket, of the other resets it.
    const auto ended = [enemy](int limitMs) {
        pollfd p{enemy, POLLIN, 0};
        if (poll(&p, 1, limitMs) <= 0)
            return false;
        char b;
        const ssize_t n = recv(enemy, &b, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && (errno == ECONNRESET || errno == ECONNABORTED));
    };
    EXPECT_FALSE(ended(0));
    EXPECT_EQ(Title(id), "2/0 - Vardolin");

    // With the rows in sight the same item kicks the current row's session.
    EXPECT_TRUE(Eventually(kickEnabled, 50));
    clickKick();
    EXPECT_TRUE(ended(10000));

    v.Signal(SIGTERM);
    ASSERT_TRUE(v.WaitExit(10000ms));
    EXPECT_EQ(v.ExitCode(), 0);
}

}  // namespace
}  // namespace desktop
