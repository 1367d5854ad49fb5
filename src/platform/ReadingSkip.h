#pragma once
// Whether the Samba server's readings are answered again while its state
// files show no change, for the service's start-up word and its metrics.
#include <cstdint>
#include <string>

namespace vardolin::platform {

struct ReadingSkipState {
    bool known = false;         // a reading of the server has been taken
    bool signal = false;        // the last reading had the change signal
    std::string where;          // the state files' folder, with the signal
    std::string why;            // why not, without it
    std::uint64_t skipped = 0;  // readings answered again so far
};

// The system's Samba server library (never a fake's), as of its last reading.
ReadingSkipState SambaReadingSkip();
// One line on how the server is read: answered again while nothing
// changes, or in full at every poll and why.
std::string DescribeReadingSkip(const ReadingSkipState& state);

}  // namespace vardolin::platform
