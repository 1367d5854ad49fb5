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

// False with why for an option that lacks its value.
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& into, std::string& why);

}  // namespace vardolin::service
