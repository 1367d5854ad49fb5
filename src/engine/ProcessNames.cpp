/*
 * Text looks a name up on the first request for a pid and keeps even an empty answer; EndReading
 * then drops the entries not requested since its last call and clears the mark on the others.
 */
#include "engine/ProcessNames.h"

#include "platform/Os.h"

namespace vardolin::engine {

const std::string& ProcessNames::Text(std::uint32_t pid)
{
    if (pid == 0)
        return none_;
    auto [it, added] = known_.try_emplace(pid);
    if (added) {
        const std::string name = platform::Use<platform::Os>().ProcessName(pid);
        it->second.text = name.empty() ? std::string() : name + " (" + std::to_string(pid) + ")";
    }
    it->second.seen = true;
    // The reference stays valid while further pids are added, until EndReading erases the entry.
    return it->second.text;
}

void ProcessNames::EndReading()
{
    for (auto it = known_.begin(); it != known_.end();) {
        if (!it->second.seen) {
            it = known_.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
}

}  // namespace vardolin::engine
