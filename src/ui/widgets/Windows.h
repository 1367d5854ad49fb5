#pragma once
// The five windows of a run, created in this order at start-up, for the
// main window, which shows the others (the settings window reaches it only
// through its signals). Fields stay null until their window exists.

namespace vardolin {
namespace config { class TSetup; }
namespace log { class TLogView; }
namespace ui {
class TFoKep;
class TAbout;
class ToFiles;

struct AppWindows {
  TFoKep* FoKep = nullptr;
  config::TSetup* Setup = nullptr;
  TAbout* About = nullptr;
  ToFiles* Files = nullptr;
  log::TLogView* LogView = nullptr;
};

// The one record of the run's windows.
AppWindows& Windows();

}  // namespace ui
}  // namespace vardolin
