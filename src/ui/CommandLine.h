#pragma once
#include <string>
#include <vector>

namespace vardolin::ui {

// What the command line asks for before anything else starts.
enum class EarlyAction { Run, PrintVersion, PrintHelp, RunService, PrintHistory };

EarlyAction ParseEarlyOptions(const std::vector<std::string>& args);
std::string VersionLine();  // "Vardolin 2.0 build 312 beta"
std::string HelpText();

// Why the window cannot be shown, or "" when it can be tried: with neither
// DISPLAY nor WAYLAND_DISPLAY set Qt aborts the program (status 134) with
// advice to reinstall it, which helps nobody. The arguments are the values
// of QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY, nullptr when unset; an
// empty value counts as unset. A platform named in QT_QPA_PLATFORM
// (offscreen, xcb, wayland, ...) is Qt's to judge.
std::string NoDisplayText(const char* qpaPlatform, const char* display, const char* waylandDisplay);

// The parameter text a second start hands to the running copy: every
// parameter (args[0], the program, is not one) followed by one blank. A
// parameter that holds ".EXE" in any letter case drops itself and all the
// parameters before it. "" when nothing is left.
std::string ParameterText(const std::vector<std::string>& args);

}  // namespace vardolin::ui
