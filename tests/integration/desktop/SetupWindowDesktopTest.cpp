// The settings window on a real X server with a window manager, driven by
// keys and clicks as a user drives it: the real colour and file dialogs give
// their result to the window, a message box of the window leaves the other
// fields as they were typed, and a save click that raised the port check's
// message still saves. The program runs from a folder of the test's own, so
// what it saves (the settings file, Ports.dat) is the test's.
#include <sched.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <regex>

#include "Desktop.h"
#include "Display.h"
#include "WindowPing.h"
#include "support/TempFolder.h"

namespace desktop {
namespace {

const fs::path kArtefacts = fs::path(VARDOLIN_BINARY_DIR) / "artefacts" / "desktop";

class SetupWindowDesktop : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<Child> program;
    std::string main;  // the program's main window

    void SetUp() override
    {
        if (!InOwnNetworkNamespace())
            GTEST_SKIP() << "needs root for a network namespace of its own";
        if (!Display::Get().Ok() && Display::Get().Missing())
            GTEST_SKIP() << Display::Get().Why();
        ASSERT_TRUE(Display::Get().Ok()) << Display::Get().Why();
        std::string t = (fs::temp_directory_path() / "vardolin-setup-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        for (const char* d : {"run", "logs", "bin", "sounds", "elsewhere", "typed"})
            fs::create_directories(dir / d);
        fs::permissions(dir / "run", fs::perms::owner_all);
        fs::create_directories(kArtefacts);
        // The program and its files, so a save writes only the test's.
        for (const char* f : {"vardolin", "vardolin.ENU", "vardolin.HUN", "Ports.dat"})
            fs::copy_file(fs::path(VARDOLIN_BINARY_DIR) / f, dir / "bin" / f);
        std::ofstream(dir / "registry.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:00000409\r\n"
               "\"LogPath\"=\""
            << (dir / "logs").string()
            << "/\"\r\n"
               "\"LogLevel\"=dword:00000001\r\n"
               "\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n"
               "\"WatchTcpIp\"=dword:00000000\r\n"
               "\r\n"
               "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\r\n"
               "\"RobList0\"=\"LOCAL,127.0.0.1\"\r\n";
    }

    void TearDown() override
    {
        program.reset();  // stopped by its pid
        vardolin::testsupport::RemoveTestFolder(dir, HasFailure());
    }

    std::map<std::string, std::string> Env() const
    {
        std::map<std::string, std::string> env = Display::Get().Env();
        env["XDG_RUNTIME_DIR"] = (dir / "run").string();
        env["VARDOLIN_REGISTRY"] = (dir / "registry.reg").string();
        env["VARDOLIN_AUTOSTART_DIR"] = (dir / "autostart").string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["TMPDIR"] = dir.string();
        // Qt's own dialogs, whatever desktop the machine has.
        env["QT_QPA_PLATFORMTHEME"] = "";
        return env;
    }

    std::string X(const std::vector<std::string>& argv) const { return Capture(argv, Display::Get().Env(), dir); }
    // Each key handled before the next is sent: a key that opens a menu,
    // a page or a window leaves the focus where the next one must go.
    void Keys(const std::string& keys) const
    {
        std::istringstream in(keys);
        for (std::string k; in >> k;) {
            X({"xdotool", "key", k});
            Handled();
        }
    }
    void Type(const std::string& text) const
    {
        X({"xdotool", "type", "--delay", "20", text});
        Handled();
    }
    // The program has handled every key sent so far (its main window's
    // answer to a ping).
    void Handled() const { EXPECT_TRUE(Pinged(Display::Get().Name(), main)) << "the program does not answer"; }

    // The first visible window whose title matches, once there is one.
    std::string WindowNamed(const std::string& pattern) const
    {
        std::string found;
        WaitFor(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--onlyvisible", "--name", pattern}));
                ids >> found;
                return !found.empty();
            },
            60s, 100ms);
        return found;
    }
    bool Gone(const std::string& pattern) const
    {
        return WaitFor([&] { return X({"xdotool", "search", "--onlyvisible", "--name", pattern}).empty(); }, 60s);
    }
    // True once the window is the active one and the program has handled
    // that (Qt gives the focus back to the control that had it).
    bool Active(const std::string& id) const
    {
        const bool active = WaitFor(
            [&] {
                std::string now = X({"xdotool", "getactivewindow"});
                while (!now.empty() && (now.back() == '\n' || now.back() == ' '))
                    now.pop_back();
                return now == id;
            },
            60s);
        Handled();
        return active;
    }
    std::pair<int, int> Size(const std::string& id) const
    {
        const std::string info = X({"xwininfo", "-id", id});
        std::smatch w, h;
        static const std::regex rw("Width: +([0-9]+)"), rh("Height: +([0-9]+)");
        if (!std::regex_search(info, w, rw) || !std::regex_search(info, h, rh))
            return {0, 0};
        return {std::stoi(w[1]), std::stoi(h[1])};
    }
    void Click(const std::string& id, int x, int y) const
    {
        const std::string info = X({"xwininfo", "-id", id});
        std::smatch mx, my;
        static const std::regex ax("Absolute upper-left X: +(-?[0-9]+)"), ay("Absolute upper-left Y: +(-?[0-9]+)");
        ASSERT_TRUE(std::regex_search(info, mx, ax) && std::regex_search(info, my, ay)) << info;
        X({"xdotool", "mousemove", std::to_string(std::stoi(mx[1]) + x), std::to_string(std::stoi(my[1]) + y), "click",
           "1"});
    }
    // A screenshot taken by a child of this program (the test below): this
    // process stays without an X client of its own, which the other desktop
    // tests' display needs when they run in the same process.
    QImage Grab(const std::string& id) const
    {
        const fs::path file = dir / "shot.png";
        std::error_code ec;
        fs::remove(file, ec);
        std::map<std::string, std::string> env = Display::Get().Env();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["VARDOLIN_SHOT_WINDOW"] = id;
        env["VARDOLIN_SHOT_FILE"] = file.string();
        env["VARDOLIN_SHOT_NETNS"] = "/proc/" + std::to_string(getpid()) + "/ns/net";
        const std::string out = Capture(
            {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=SetupWindowDesktopShot.*"}, env, dir);
        QImage shot(QString::fromStdString(file.string()));
        EXPECT_FALSE(shot.isNull()) << out;
        return shot;
    }
    void Shot(const std::string& id, const char* name) const
    {
        EXPECT_TRUE(Grab(id).save(QString::fromStdString((kArtefacts / name).string()))) << name;
    }
    static bool Shows(const QImage& img, QColor colour)
    {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == colour)
                    return true;
        return false;
    }
    std::string Registry() const { return ReadAll(dir / "registry.reg"); }

    // Starts the program, waits for its first tick to put it away, brings
    // it back and opens the settings window from the menu by keys.
    std::string OpenSettings()
    {
        program = std::make_unique<Child>(std::vector<std::string>{(dir / "bin" / "vardolin").string()}, Env(),
                                          dir / "vardolin.out");
        main.clear();
        WaitFor(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--name", "^[0-9]+/[0-9]+ - Vardolin$"}));
                ids >> main;
                return !main.empty();
            },
            120s);
        if (main.empty())
            return {};
        WaitFor([&] { return X({"xprop", "-id", main, "WM_STATE"}).find("Iconic") != std::string::npos; }, 120s);
        X({"xdotool", "windowactivate", "--sync", main});
        if (!Active(main))
            return {};
        Keys("alt+s p");
        const std::string setup = WindowNamed("^Settings$");
        if (setup.empty() || !Active(setup))
            return {};
        return setup;
    }
};

TEST_F(SetupWindowDesktop, TheColourAndFileDialogsGiveTheirChoiceToTheWindowAndTheSaveWritesIt)
{
    const fs::path sound = dir / "sounds" / "ding.wav";
    std::ofstream(sound) << "RIFF";
    const std::string setup = OpenSettings();
    ASSERT_FALSE(setup.empty()) << ReadAll(dir / "vardolin.out");

    // "Back" has the focus; Tab reaches the tabs, Right the page "Colours",
    // Tab its first "Change".
    Keys("Tab Right Right Right Tab space");
    const std::string colours = WindowNamed("^Select Color$");
    ASSERT_FALSE(colours.empty());
    ASSERT_TRUE(Active(colours));
    Shot(colours, "setup-colour-dialog.png");
    Keys("alt+h ctrl+a");
    Type("#123456");
    Keys("Return");
    ASSERT_TRUE(Gone("^Select Color$"));
    ASSERT_TRUE(Active(setup));
    // Drawn in the colour once the window has repainted.
    QImage afterColour;
    EXPECT_TRUE(WaitFor([&] { return Shows(afterColour = Grab(setup), QColor(0x12, 0x34, 0x56)); }, 60s, 200ms));
    afterColour.save(QString::fromStdString((kArtefacts / "setup-colour-chosen.png").string()));

    // Back to the tabs, the page "Sounds", its first "Browse": the path
    // typed into the file dialog.
    Keys("shift+Tab Right Tab Tab space");
    const std::string open = WindowNamed("^Open File$|^Open$");
    ASSERT_FALSE(open.empty());
    ASSERT_TRUE(Active(open));
    Shot(open, "setup-sound-dialog.png");
    Keys("ctrl+a");
    Type(sound.string());
    Keys("Return");
    ASSERT_TRUE(Gone("^Open File$|^Open$"));
    ASSERT_TRUE(Active(setup));

    // The page "Logging" and its "Browse": a file in another folder.
    Keys("shift+Tab shift+Tab Left Left Left Left Tab Tab space");
    const std::string saveAs = WindowNamed("^LOG file location$");
    if (saveAs.empty())
        Shot(setup, "setup-no-log-dialog.png");
    ASSERT_FALSE(saveAs.empty());
    ASSERT_TRUE(Active(saveAs));
    Keys("ctrl+a");
    Type((dir / "elsewhere" / "any.log").string());
    Keys("Return");
    ASSERT_TRUE(Gone("^LOG file location$"));
    ASSERT_TRUE(Active(setup));
    Shot(setup, "setup-after-choosers.png");

    Keys("alt+s");
    std::string stored;
    EXPECT_TRUE(WaitFor(
        [&] {
            stored = Registry();
            return stored.find("\"ColorBarat\"=dword:00563412") != std::string::npos;
        },
        60s))
        << stored;
    EXPECT_NE(stored.find("\"SoundIBarat\"=\"" + sound.string() + "\""), std::string::npos) << stored;
    EXPECT_NE(stored.find("\"LogPath\"=\"" + (dir / "elsewhere").string() + "/\""), std::string::npos) << stored;
}

TEST_F(SetupWindowDesktop, ARefusedNumbersMessageLeavesTheTypedPathAndItsEscapeKeepsTheWindowOpen)
{
    const std::string setup = OpenSettings();
    ASSERT_FALSE(setup.empty()) << ReadAll(dir / "vardolin.out");
    // The log folder typed in: Tab to the tabs, Tab to the folder field.
    Keys("Tab Tab ctrl+a");
    Type((dir / "typed").string() + "/");
    // Back past the tabs and the three buttons to the number of log files,
    // emptied, and on: the field refuses and says so.
    Keys("shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab End BackSpace BackSpace BackSpace Tab");
    const std::string box = WindowNamed("^Vardolin$");
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(Active(box));
    Shot(box, "setup-refused-number.png");
    Keys("Return");
    ASSERT_TRUE(Gone("^Vardolin$"));
    ASSERT_TRUE(Active(setup));
    // The Esc the message asks for brings the number back; the window stays.
    Keys("Escape");
    EXPECT_FALSE(X({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"}).empty());
    Shot(setup, "setup-after-refusal.png");

    Keys("alt+s");
    std::string stored;
    EXPECT_TRUE(WaitFor(
        [&] {
            stored = Registry();
            return stored.find("\"LogPath\"=\"" + (dir / "typed").string() + "/\"") != std::string::npos;
        },
        60s))
        << stored;
    EXPECT_NE(stored.find("\"LogPurge\"=dword:00000000"), std::string::npos) << stored;
}

TEST_F(SetupWindowDesktop, ASaveClickThatRaisedThePortCheckStillSavesWhatWasTyped)
{
    const std::string setup = OpenSettings();
    ASSERT_FALSE(setup.empty()) << ReadAll(dir / "vardolin.out");
    const std::string portsBefore = ReadAll(dir / "bin" / "Ports.dat");
    ASSERT_FALSE(portsBefore.empty());
    ASSERT_EQ(Registry().find("ColorBarat"), std::string::npos);  // nothing saved yet

    // A log folder typed in first: the check's message must leave it.
    Keys("Tab Tab ctrl+a");
    Type((dir / "typed").string() + "/");
    // The page "Ports", a new row with a number and no name.
    Keys("shift+Tab Right Right Right Right Right alt+n");
    Type("99");
    Shot(setup, "setup-new-port-row.png");
    // A click on "Save settings", bottom left.
    const auto [width, height] = Size(setup);
    ASSERT_GT(height, 40);
    Click(setup, 30, height - 16);
    const std::string box = WindowNamed("^Vardolin$");
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(Active(box));
    Shot(box, "setup-port-check.png");
    Keys("Return");
    ASSERT_TRUE(Gone("^Vardolin$"));

    std::string stored;
    EXPECT_TRUE(WaitFor(
        [&] {
            stored = Registry();
            return stored.find("ColorBarat") != std::string::npos;
        },
        60s))
        << stored;
    EXPECT_NE(stored.find("\"LogPath\"=\"" + (dir / "typed").string() + "/\""), std::string::npos) << stored;
    // Ports.dat written again, without the row that had no name.
    EXPECT_EQ(ReadAll(dir / "bin" / "Ports.dat").find("99,"), std::string::npos);
    EXPECT_FALSE(X({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"}).empty());
}

TEST(SetupWindowDesktopShot, SavesOneWindow)
{
    const char* id = std::getenv("VARDOLIN_SHOT_WINDOW");
    const char* file = std::getenv("VARDOLIN_SHOT_FILE");
    if (id == nullptr || file == nullptr)
        GTEST_SKIP() << "runs only as the screenshot child of the settings window tests";
    // The display is reached through its abstract socket, which only the
    // test's own network namespace sees (the path socket of the same number
    // may be another display's); main() has put this child in a new one.
    if (const char* ns = std::getenv("VARDOLIN_SHOT_NETNS")) {
        const int fd = open(ns, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << ns;
        ASSERT_EQ(setns(fd, CLONE_NEWNET), 0) << ns;
        close(fd);
    }
    int argc = 1;
    char arg0[] = "integration_desktop";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(WId(std::stoul(id))).toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(QString::fromLatin1(file)));
}

}  // namespace
}  // namespace desktop
