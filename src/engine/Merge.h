#pragma once
#include <memory>

#include "engine/SessionTable.h"

namespace vardolin::engine {

// Merges a poll's fresh table into the live one: logs departures and
// arrivals, carries friend flags and first-seen times over, makes the fresh
// table the live one and plays the sounds. True when an entry that is not on
// the exception list arrived or left.
bool MergeSessions(std::unique_ptr<TSgS> fresh);

}  // namespace vardolin::engine
