#pragma once
#include <cstdint>
#include <memory>

#include "engine/SessionTable.h"

namespace vardolin::engine {

// One poll: the server's sessions, the TCP connections when watched, the
// counts, name resolution, then the merge. True when an entry that is not on
// the exception list arrived or left.
bool PollSessions();
void SetCounts(std::uint32_t sessions, std::uint32_t opens);

// The first half of a poll: the fresh table with the server's sessions, the
// TCP rows when watched, the counts stored and numeric computer texts
// resolved when asked. Null when the server library (or one of its
// functions) cannot be had: then nothing has changed and no merge follows.
std::unique_ptr<TSgS> BuildFreshTable();

}  // namespace vardolin::engine
