#pragma once
// The X server of a desktop test program: Xvfb on a display number of its own,
// openbox on it, and (when a test asks) the program's own X client
// for screenshots. One for the whole test program, stopped by pid at its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <regex>

#include "Desktop.h"
#include "support/XServerStartLock.h"

namespace desktop {

inline bool Have(const char* tool) { return access(tool, X_OK) == 0; }

class Display {
public:
    static Display& Get()
    {
        static Display d;
        return d;
    }
    bool Ok() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    const std::string& Why() const { return why_; }
    // A tool missing is a reason to skip; a display that did not start is a
    // fault of the run, never a skip that would pass unseen.
    bool Missing() const { return missing_; }
    const fs::path& Dir() const { return dir_; }

    std::map<std::string, std::string> Env() const { return {{"DISPLAY", name_}}; }

    // The test's own X client, for screenshots.
    QScreen* Screen()
    {
        if (!app_) {
            setenv("DISPLAY", name_.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            static int argc = 1;
            static char arg0[] = "integration_desktop";
            static char* argv[] = {arg0, nullptr};
            app_ = std::make_unique<QGuiApplication>(argc, argv);
        }
        return QGuiApplication::primaryScreen();
    }

    ~Display()
    {
        // The X client lives to the end of the process: taking it down
        // during static destruction is not safe.
        (void)app_.release();
        openbox_.reset();
        xvfb_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

private:
    Display()
    {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/openbox", "/usr/bin/xprop", "/usr/bin/xwininfo",
                                 "/usr/bin/xdotool", "/usr/bin/setpriv"})
            if (!Have(tool)) {
                why_ = std::string(tool) + " is not installed";
                missing_ = true;
                return;
            }
        std::string t = (fs::temp_directory_path() / "vardolin-desktop-XXXXXX").string();
        if (!mkdtemp(t.data())) {
            why_ = "no temporary folder";
            return;
        }
        dir_ = t;
        // Until openbox runs; the X servers of other test programs start
        // before or after this one's.
        vardolin::testsupport::XServerStartLock starting;
        // An X server that ends while it starts (two Xvfb of other test
        // runs that compile their keymap at the same moment) is started
        // again, a few times at most; each try's output is kept for the
        // reason.
        for (int attempt = 1; attempt <= 3 && name_.empty(); ++attempt)
            Start(attempt);
    }

    void Start(int attempt)
    {
        const std::string n = std::to_string(attempt);
        const fs::path xvfbOut = dir_ / ("xvfb-" + n + ".out"), openboxOut = dir_ / ("openbox-" + n + ".out");
        openbox_.reset();
        // -displayfd: Xvfb writes the number once it takes connections.
        const int free = vardolin::testsupport::FreeDisplayNumber();
        if (free < 0) {
            why_ += "try " + n + ": no free display number\n";
            return;
        }
        xvfb_ = std::make_unique<Child>(std::vector<std::string>{"Xvfb", ":" + std::to_string(free), "-displayfd", "1",
                                                                 "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                        std::map<std::string, std::string>{}, xvfbOut);
        std::string number;
        WaitFor(
            [&] {
                const std::string out = ReadAll(xvfbOut);
                std::smatch m;
                static const std::regex line("(^|\n)([0-9]+)\n");
                if (std::regex_search(out, m, line))
                    number = m[2];
                return !number.empty() || !xvfb_->Running();
            },
            120s);
        if (number.empty()) {
            why_ += "try " + n + ": Xvfb did not start: " + ReadAll(xvfbOut) + "\n";
            return;
        }
        name_ = ":" + number;
        openbox_ = std::make_unique<Child>(std::vector<std::string>{"openbox"}, Env(), openboxOut);
        // The window manager is up when it has set its check window on the root.
        bool up = false;
        WaitFor(
            [&] {
                up = Capture({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, Env(), dir_).find("window id") !=
                     std::string::npos;
                return up || !openbox_->Running() || !xvfb_->Running();
            },
            120s);
        if (!up) {
            why_ += "try " + n + ": openbox did not start on " + name_ + ": " + ReadAll(openboxOut) +
                    "; Xvfb: " + ReadAll(xvfbOut) + "\n";
            name_.clear();
        }
    }

    fs::path dir_;
    std::string name_, why_;
    bool missing_ = false;
    std::unique_ptr<Child> xvfb_, openbox_;
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace desktop
