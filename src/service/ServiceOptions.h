#pragma once
// What `vardolin --service` is told on its command line besides --service.
#include <string>
#include <vector>

namespace vardolin::service {

struct ServiceOptions {
    // --events - | PATH: the event stream's place ("" without one).
    std::string events;
    // --metrics [ADDRESS:]PORT: where /metrics is served ("" without).
    std::string metrics;
};

// The whole command line (args[0] the program): false with why for an
// unknown option, an option that lacks its value, or an argument that is
// no option. --service, --help and --version are known and ignored here.
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& into, std::string& why);

// `vardolin --service --help`.
std::string ServiceHelpText();

}  // namespace vardolin::service
