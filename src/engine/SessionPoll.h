#pragma once
#include <cstdint>

namespace vardolin::engine {

// One poll: the server's sessions, the TCP connections when watched, the
// counts, name resolution, then the merge. True when an entry that is not on
// the exception list arrived or left.
bool PollSessions();
void SetCounts(std::uint32_t sessions, std::uint32_t opens);

}  // namespace vardolin::engine
