#pragma once
// The five windows of a run, created in this order at start-up, for the
// main window, which shows the others (the settings window reaches it only
// through its signals). Fields stay null until their window exists.

namespace vardolin {
namespace config {
class SettingsWindow;
}
namespace log {
class LogViewWindow;
}
namespace ui {
class MainWindow;
class AboutWindow;
class OpenFilesWindow;

struct AppWindows {
    MainWindow* Main = nullptr;
    config::SettingsWindow* Setup = nullptr;
    AboutWindow* About = nullptr;
    OpenFilesWindow* Files = nullptr;
    log::LogViewWindow* LogView = nullptr;
};

// The one record of the run's windows.
AppWindows& Windows();

}  // namespace ui
}  // namespace vardolin
