#pragma once
#include <string>
#include <vector>

namespace vardolin::ui {

// What the command line asks for before anything else starts.
enum class EarlyAction { Run, PrintVersion, PrintHelp };

EarlyAction ParseEarlyOptions(const std::vector<std::string>& args);
std::string VersionLine();  // "Vardolin 2.0 build 312 beta"
std::string HelpText();

// The parameter text a second start hands to the running copy: every
// parameter (args[0], the program, is not one) followed by one blank. A
// parameter that holds ".EXE" in any letter case drops itself and all the
// parameters before it. "" when nothing is left.
std::string ParameterText(const std::vector<std::string>& args);

}  // namespace vardolin::ui
