#pragma once
// An X server of a test program's own: Xvfb on a free display number with
// openbox managing its screen, started under the machine-wide start lock
// and stopped (window manager first) by pid when the object goes.
//
// Contract: once the constructor returns, either Ok() and the window manager
// owns screen 0 (its check window is set on the root and is alive, so the
// next window mapped gets a frame and the focus), or !Ok() and Why() holds
// every try's reason with the output of Xvfb and openbox. A try that fails
// (an Xvfb that ends while it starts, as two that compile their keymap at
// the same moment do, or a window manager that does not take the screen)
// is started again from a new Xvfb, a few times at most; each wait is for
// the event it needs, bounded generously for a loaded two-core machine.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"
#include "support/XServerStartLock.h"

namespace vardolin::testsupport {

struct XServerOptions {
    std::string screen = "1024x768x24";               // Xvfb's screen 0
    std::vector<std::string> windowManagerArguments;  // openbox's own
    int attempts = 3;
    std::chrono::milliseconds bound = std::chrono::minutes(2);  // for each step of a try
};

class XServer {
public:
    // Its children's output and the tools' goes to files in dir, which the
    // caller owns and keeps while the server runs.
    XServer(const std::filesystem::path& dir, const XServerOptions& options = {}) : dir_(dir), options_(options)
    {
        // Held until the window manager runs: the X servers of other test
        // programs start before or after this one's.
        XServerStartLock starting;
        for (int attempt = 1; attempt <= options_.attempts && name_.empty(); ++attempt)
            Start(attempt);
    }
    ~XServer()
    {
        windowManager_.reset();
        xvfb_.reset();
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Ok() const { return !name_.empty(); }
    // ":N", "" when it did not start.
    const std::string& Name() const { return name_; }
    const std::string& Why() const { return why_; }
    std::map<std::string, std::string> Env() const { return {{"DISPLAY", name_}}; }

private:
    static std::string ReadAll(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Polls until pred holds or the bound has passed.
    bool WaitFor(const std::function<bool()>& pred) const
    {
        const auto end = std::chrono::steady_clock::now() + options_.bound;
        for (;;) {
            if (pred())
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // An xprop run to its end on display: its output, "" when it failed.
    std::string Xprop(const std::string& display, const std::vector<std::string>& arguments) const
    {
        const std::filesystem::path out = dir_ / "xprop.out";
        std::vector<std::string> argv{"xprop"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        Child xprop(argv, out, {{{"DISPLAY", display}}, false, true});
        xprop.CloseInput();
        if (!xprop.WaitExit(options_.bound) || xprop.ExitCode() != 0)
            return {};
        return ReadAll(out);
    }
    // The window a _NET_SUPPORTING_WM_CHECK property names, "" for none.
    static std::string CheckWindow(const std::string& xpropOutput)
    {
        static const std::regex id("_NET_SUPPORTING_WM_CHECK\\(WINDOW\\): window id # (0x[0-9a-fA-F]+)");
        std::smatch m;
        return std::regex_search(xpropOutput, m, id) ? m[1].str() : std::string();
    }
    // The window manager owns the screen: the root names its check window
    // and that window, alive, names itself (a manager sets the root's after
    // it has taken the screen's selection; a stale one names a window gone).
    bool ManagerOwnsScreen(const std::string& display) const
    {
        const std::string window = CheckWindow(Xprop(display, {"-root", "_NET_SUPPORTING_WM_CHECK"}));
        return !window.empty() && CheckWindow(Xprop(display, {"-id", window, "_NET_SUPPORTING_WM_CHECK"})) == window;
    }

    void Start(int attempt)
    {
        const std::string n = std::to_string(attempt);
        const std::filesystem::path xvfbOut = dir_ / ("xvfb-" + n + ".out"),
                                    managerOut = dir_ / ("openbox-" + n + ".out");
        windowManager_.reset();
        xvfb_.reset();
        const int free = FreeDisplayNumber();
        if (free < 0) {
            why_ += "try " + n + ": no free display number\n";
            return;
        }
        // -displayfd: Xvfb writes the number once it takes connections.
        xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", ":" + std::to_string(free), "-displayfd", "1",
                                                                 "-screen", "0", options_.screen, "-nolisten", "tcp"},
                                        xvfbOut, ChildOptions{{}, false, true});
        std::string number;
        WaitFor([&] {
            static const std::regex line("(^|\n)([0-9]+)\n");
            const std::string out = ReadAll(xvfbOut);
            std::smatch m;
            if (std::regex_search(out, m, line))
                number = m[2];
            return !number.empty() || !xvfb_->Running();
        });
        if (number.empty()) {
            why_ += "try " + n + ": Xvfb did not start: " + ReadAll(xvfbOut) + "\n";
            return;
        }
        const std::string display = ":" + number;
        std::vector<std::string> argv{"openbox"};
        argv.insert(argv.end(), options_.windowManagerArguments.begin(), options_.windowManagerArguments.end());
        windowManager_ = std::make_unique<Child>(argv, managerOut, ChildOptions{{{"DISPLAY", display}}, false, true});
        bool owns = false;
        WaitFor([&] {
            owns = ManagerOwnsScreen(display);
            return owns || !windowManager_->Running() || !xvfb_->Running();
        });
        // Both still there: a manager that took the screen and then ended
        // (another one's there) is no manager.
        if (owns && windowManager_->Running() && xvfb_->Running()) {
            name_ = display;
            return;
        }
        why_ += "try " + n + ": openbox did not take the screen of " + display + " (openbox " +
                (windowManager_->Running() ? "runs" : "ended") + ", Xvfb " + (xvfb_->Running() ? "runs" : "ended") +
                "): " + ReadAll(managerOut) + "; Xvfb: " + ReadAll(xvfbOut) + "\n";
    }

    const std::filesystem::path dir_;
    const XServerOptions options_;
    std::string name_, why_;
    std::unique_ptr<Child> xvfb_, windowManager_;
};

}  // namespace vardolin::testsupport
