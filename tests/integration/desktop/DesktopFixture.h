#pragma once
// The fixture of the desktop tests: a folder of the test's own with the
// program's settings, copies of the program started on the test's X server,
// and the X tools that look at their windows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <pwd.h>
#include <regex>

#include "Desktop.h"
#include "Display.h"
#include "WindowPing.h"
#include "support/TempFolder.h"

namespace desktop {

inline const fs::path kArtefacts = fs::path(VARDOLIN_BINARY_DIR) / "artefacts" / "desktop";

class DesktopTest : public ::testing::Test {
protected:
    fs::path dir;
    // Set (or, empty, cleared) over the desktop's own for the copies
    // started after.
    std::map<std::string, std::string> extraEnv;
    std::vector<std::unique_ptr<Child>> copies;

    void SetUp() override
    {
        if (!InOwnNetworkNamespace())
            GTEST_SKIP() << "needs root for a network namespace of its own";
        if (!Display::Get().Ok() && Display::Get().Missing())
            GTEST_SKIP() << Display::Get().Why();
        ASSERT_TRUE(Display::Get().Ok()) << Display::Get().Why();
        std::string t = (fs::temp_directory_path() / "vardolin-run-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
        fs::create_directories(dir / "logs");
        fs::create_directories(kArtefacts);
        WriteSettings();
    }

    void TearDown() override
    {
        copies.clear();  // each stopped by its pid
        vardolin::testsupport::RemoveTestFolder(dir, HasFailure());
    }

    // Polls every second; friends: anything from 127.0.0.1 (or named LOCAL).
    // more: further lines of the program's key, "\"Name\"=dword:..." each
    // ending in "\r\n".
    void WriteSettings(const std::string& smbConf = "", const std::string& more = "")
    {
        std::ofstream(dir / "registry.reg", std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin]\r\n"
               "\"UserLanguage\"=dword:0000040e\r\n"
               "\"LogPath\"=\""
            << (dir / "logs").string()
            << "/\"\r\n"
               "\"LogLevel\"=dword:0000000f\r\n"
               "\"LogPurge\"=dword:00000000\r\n"
               "\"ReadTimer\"=dword:00000001\r\n"
               "\"ResolveHost\"=dword:00000000\r\n"
               "\"WatchTcpIp\"=dword:00000001\r\n"
               "\"SmartTcpIp\"=dword:00000000\r\n"
            << more
            << "\r\n"
               "[HKEY_LOCAL_MACHINE\\SoftWare\\Vardolin\\Robinson]\r\n"
               "\"RobList0\"=\"LOCAL,127.0.0.1\"\r\n";
        smbConf_ = smbConf;
    }

    std::map<std::string, std::string> Env() const
    {
        std::map<std::string, std::string> env = Display::Get().Env();
        env["XDG_RUNTIME_DIR"] = (dir / "run").string();
        env["VARDOLIN_REGISTRY"] = (dir / "registry.reg").string();
        env["VARDOLIN_AUTOSTART_DIR"] = (dir / "autostart").string();
        env["QT_QPA_PLATFORM"] = "xcb";
        env["TMPDIR"] = dir.string();
        // No monitor service answers there: these windows read directly.
        env["VARDOLIN_SERVICE_SOCKET"] = (dir / "no-service.sock").string();
        if (!smbConf_.empty())
            env["VARDOLIN_SMB_CONF"] = smbConf_;
        for (const auto& [name, value] : extraEnv)
            env[name] = value;
        return env;
    }

    Child& Start(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), VARDOLIN_EXE);
        copies.push_back(
            std::make_unique<Child>(args, Env(), dir / ("vardolin" + std::to_string(copies.size()) + ".out")));
        return *copies.back();
    }

    std::string X(const std::vector<std::string>& argv, int* rc = nullptr) const
    {
        return Capture(argv, Display::Get().Env(), dir, rc);
    }

    // Vardolin's main window: the one whose title is "N/M - Vardolin".
    std::string MainWindowId() const
    {
        std::string found;
        WaitFor(
            [&] {
                std::istringstream ids(X({"xdotool", "search", "--name", "^[0-9]+/[0-9]+ - Vardolin$"}));
                ids >> found;
                return !found.empty();
            },
            120s);
        return found;
    }
    std::vector<std::string> MainWindowIds() const
    {
        std::istringstream ids(X({"xdotool", "search", "--name", "^[0-9]+/[0-9]+ - Vardolin$"}));
        std::vector<std::string> all;
        for (std::string id; ids >> id;)
            all.push_back(id);
        return all;
    }

    std::string Title(const std::string& id) const
    {
        const std::string out = X({"xprop", "-id", id, "WM_NAME"});
        const auto q = out.find('"');
        return q == std::string::npos ? std::string() : out.substr(q + 1, out.rfind('"') - q - 1);
    }
    bool Iconic(const std::string& id) const
    {
        return X({"xprop", "-id", id, "WM_STATE"}).find("window state: Iconic") != std::string::npos;
    }
    bool Normal(const std::string& id) const
    {
        return X({"xprop", "-id", id, "WM_STATE"}).find("window state: Normal") != std::string::npos;
    }
    bool DemandsAttention(const std::string& id) const
    {
        return X({"xprop", "-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos;
    }
    // The ICCCM urgency bit of the window's WM_HINTS.
    bool Urgent(const std::string& id) const
    {
        return X({"xprop", "-id", id, "WM_HINTS"}).find("The urgency hint bit is set") != std::string::npos;
    }
    // The attention signal is on when the window manager's state and the
    // window's own hint both say so, off when neither does.
    bool Attention(const std::string& id) const { return DemandsAttention(id) && Urgent(id); }
    bool NoAttention(const std::string& id) const { return !DemandsAttention(id) && !Urgent(id); }
    // The attention signal blinks: true once it shows.
    bool AttentionShows(const std::string& id) const
    {
        return WaitFor([&] { return Attention(id); }, 60s);
    }
    // The program of window id has handled every key and click sent so
    // far: what the next one needs (a pop-up menu open, a window shown)
    // is in place.
    void Handled(const std::string& id) const
    {
        EXPECT_TRUE(Pinged(Display::Get().Name(), id)) << "the program does not answer";
    }

    // A click at (x, y) of the window's own area. The window's place comes
    // from xwininfo: xdotool's own --window offset counts the frame wrongly.
    void Click(const std::string& id, int x, int y, int button) const
    {
        const std::string info = X({"xwininfo", "-id", id});
        std::smatch mx, my;
        static const std::regex ax("Absolute upper-left X: +(-?[0-9]+)"), ay("Absolute upper-left Y: +(-?[0-9]+)");
        ASSERT_TRUE(std::regex_search(info, mx, ax) && std::regex_search(info, my, ay)) << info;
        X({"xdotool", "mousemove", std::to_string(std::stoi(mx[1]) + x), std::to_string(std::stoi(my[1]) + y), "click",
           std::to_string(button)});
    }

    // Escape to a dialog once it has the input focus.
    void CloseDialog(const std::string& id) const
    {
        X({"xdotool", "windowactivate", "--sync", id});
        X({"xdotool", "key", "Escape"});
    }

    QImage Grab(const std::string& id) const
    {
        return Display::Get().Screen()->grabWindow(WId(std::stoul(id))).toImage();
    }
    void Save(const QImage& img, const char* name) const
    {
        EXPECT_TRUE(img.save(QString::fromStdString((kArtefacts / name).string()))) << name;
    }
    // The first pixel row, at x, with this background colour; -1 when none.
    static int RowWith(const QImage& img, int x, QColor colour)
    {
        for (int y = 0; y < img.height(); ++y)
            if (img.pixelColor(x, y) == colour)
                return y;
        return -1;
    }

    std::string LogText() const
    {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir / "logs"))
            all += ReadAll(e.path());
        return all;
    }

private:
    std::string smbConf_;
};

}  // namespace desktop
