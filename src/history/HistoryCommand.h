#pragma once
// `vardolin --history`: the stored events on standard output, for a
// terminal or a script. A reader only: it opens the store read-only, needs
// no display and starts nothing, so it runs beside a window or the service.
#include <cstdio>
#include <string>
#include <vector>

#include "history/HistoryPath.h"

namespace vardolin::history {

enum class HistoryOutput { Text, Csv, Json };

struct HistoryRequest {
    std::string since, until, user;  // as given ("" when not)
    HistoryOutput output = HistoryOutput::Text;
};

// Reads the options after --history (args[0] is the program); false with
// why set for an unknown option, a missing value, a bad time or both
// --csv and --json.
bool ParseHistoryRequest(const std::vector<std::string>& args, HistoryRequest& request, std::string& why);

// `vardolin --history --help`.
std::string HistoryHelpText();

// The whole command: 0 done, 1 the store is missing or unreadable, 2 bad
// arguments; errors go to err with the reason.
int RunHistoryCommand(const std::vector<std::string>& args, const StorePlaces& places, std::FILE* out, std::FILE* err);

}  // namespace vardolin::history
