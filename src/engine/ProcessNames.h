#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vardolin::engine {

// The process column's texts, "python3 (4711)", by process id. A name is
// asked of the system once for as long as its process keeps turning up, so
// that ten thousand connections of one server cost one lookup, not one per
// row and tick. Used by one poll at a time.
class ProcessNames {
public:
    // "" for pid 0 and for a process whose name cannot be read.
    const std::string& Text(std::uint32_t pid);
    // Forgets the processes that did not turn up since the last call: a
    // process id may be given to another program once its process ended.
    void EndReading();

private:
    struct Entry {
        std::string text;
        bool seen = true;
    };
    std::unordered_map<std::uint32_t, Entry> known_;
    std::string none_;
};

}  // namespace vardolin::engine
