#pragma once
#include <string>
#include <vector>

namespace vardolin::ui {

// What the command line asks for before anything else starts.
enum class EarlyAction { Run, PrintVersion, PrintHelp };

EarlyAction ParseEarlyOptions(const std::vector<std::string>& args);
std::string VersionLine();  // "Vardolin 2.0 build 312 beta"
std::string HelpText();

}  // namespace vardolin::ui
