#pragma once
// What a failed reading of the server says about who is there.
#include <cstdint>

#include "platform/SambaServer.h"

namespace vardolin::engine {

// A reading that failed, timed out or came back cut off says nothing about
// the sessions and open files: they stay as the last good reading had them.
// Only a server that does not run (2114) has none. The
// session poll and the open-files reading both go by this one rule.
constexpr bool FailureKeepsWhatWasRead(std::uint32_t code) { return code != 0 && code != platform::kServerNotStarted; }

}  // namespace vardolin::engine
