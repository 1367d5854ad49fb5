#pragma once
// The five windows of a run, created in this order at start-up and reachable
// from every window (the settings window needs the main window's timer, the
// main window shows the others). Fields stay null until their window exists.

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
