#pragma once
#include <string>
#include <vector>

namespace vardolin::ui {

// The program's three ways to run, chosen by --service or --history
// anywhere on the command line (--service first); the window otherwise.
enum class RunMode { Window, Service, History };

// What the command line asks for before anything else starts.
enum class EarlyAction { Run, PrintVersion, PrintHelp, BadUsage };

struct EarlyOptions {
    RunMode mode = RunMode::Window;
    EarlyAction action = EarlyAction::Run;
    // BadUsage: what is wrong, for standard error with the mode's usage.
    std::string why;
};

// Each mode's options are read by Qt's command-line parser: an option the
// mode does not know, or one without its value, is BadUsage. In the window's
// mode only the arguments that begin with "--" (and -h, -V) are options:
// every other parameter is for the running copy (ParameterText). --version
// and --help are known in every mode.
EarlyOptions ParseEarlyOptions(const std::vector<std::string>& args);

std::string VersionLine();  // "Vardolin 2.0 build 312 beta"
// The --help text of the mode; the window's tells of the other two as well.
std::string HelpText(RunMode mode = RunMode::Window);
// What standard error gets for BadUsage (exit status 2).
std::string UsageText(const EarlyOptions& options);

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
