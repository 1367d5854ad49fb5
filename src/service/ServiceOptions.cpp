/*
 * Reads --events and --metrics from the service's command line, with the value as the next
 * argument or after an equals sign; other arguments are passed over.
 */
#include "service/ServiceOptions.h"

namespace vardolin::service {

bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& into, std::string& why)
{
    // Filled apart and copied out at the end, so a failed parse leaves the caller's options as
    // they were.
    ServiceOptions o;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string* field = a == "--events" ? &o.events : a == "--metrics" ? &o.metrics : nullptr;
        if (field == nullptr) {
            // For --metrics=9100 the ten characters of the name are cut off and 9100 is kept.
            for (const char* name : {"--events=", "--metrics="})
                if (a.rfind(name, 0) == 0) {
                    (std::string(name) == "--events=" ? o.events : o.metrics) = a.substr(std::string(name).size());
                    if (a.size() == std::string(name).size()) {
                        why = a + " needs a value";
                        return false;
                    }
                }
            continue;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            why = a + " needs a value";
            return false;
        }
        *field = args[++i];
    }
    into = o;
    return true;
}

}  // namespace vardolin::service
