#pragma once
// Whether the Samba server's readings are answered again while its state
// files show no change, for the service's start-up word and its metrics.
#include <cstdint>
#include <string>

namespace vardolin::platform {

struct ReadingSkipState {
    bool signal = false;     // the last reading had the change signal
    std::string why;         // why not, when not
    std::uint64_t skipped = 0;  // readings answered again so far
};

// The system's Samba server library (never a fake's).
ReadingSkipState SambaReadingSkip();
// Tries the change signal now and says in a line whether readings will be
// skipped while nothing changes, or taken at every poll and why.
std::string DescribeSambaReadingSkip();

}  // namespace vardolin::platform
