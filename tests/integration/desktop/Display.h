#pragma once
// The X server of a desktop test program (support/XServer.h: Xvfb with
// openbox owning its screen) and, when a test asks, the program's own X
// client for screenshots. One for the whole test program, stopped by pid at
// its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <regex>

#include "Desktop.h"
#include "support/XServer.h"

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
        server_.reset();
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
        server_ = std::make_unique<vardolin::testsupport::XServer>(dir_);
        if (server_->Ok())
            name_ = server_->Name();
        else
            why_ = server_->Why();
    }

    fs::path dir_;
    std::string name_, why_;
    bool missing_ = false;
    std::unique_ptr<vardolin::testsupport::XServer> server_;
    std::unique_ptr<QGuiApplication> app_;
};

}  // namespace desktop
