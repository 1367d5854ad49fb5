#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/SessionTable.h"

namespace vardolin::engine {

// What one merge found.
struct MergeOutcome {
    bool result = false;  // a non-friend arrived or left
    bool friendArrived = false;
    bool friendLeft = false;
    bool otherArrived = false;
    bool otherLeft = false;
    friend bool operator==(const MergeOutcome&, const MergeOutcome&) = default;
};

// One arrival or departure the merge found, as the log tells it: the row
// (of fresh for an arrival, of live for a departure) where it is told, the
// identity's friend status, and for a departure the longest time among its
// rows in seconds (-1 when unreadable).
struct MergeChange {
    bool arrived = false;
    int row = -1;
    bool isFriend = false;
    std::int64_t seconds = -1;
    // An arrival: the first row of the identity whose computer name did not
    // match its address (its arrival line says so), or -1.
    int refusedRow = -1;
};

// A line of the log and the row it is about (of the live table for a
// departure, of the fresh one for an arrival), which the caller describes
// for the system log's fields.
using MergeLog = std::function<void(int kind, const std::string& text, const SessionTable& table, int row)>;

// The comparison itself, with the world passed in: live is read only; fresh
// receives the carried-over friend flags and first-seen times; lines go to
// writeLog as the LogInOut/LogFriends bits of logLevel ask. An identity
// (computer, user) is present while at least one row has it: it arrives
// once, at its first fresh row, when no live row had it, and leaves once, at
// its first live row, when no fresh row has it, with the longest time among
// its live rows. Departures come first in live order, then arrivals in
// fresh order. Rows are matched by a hash of their identity, so the cost
// grows linearly; when several live rows share an identity the last of them
// is the one carried over.
// When carried is given it receives, for each fresh row, the live row it
// continues (the one it carries over from), or -1 for an arrival: what a
// view needs to move its rows instead of rewriting them.
// When changes is given it receives every arrival and departure in the
// log's order, whatever logLevel lets into the log.
MergeOutcome Merge(const SessionTable& live, SessionTable& fresh, const FriendTest& isException, std::uint8_t logLevel,
                   const MergeLog& writeLog, std::vector<int>* carried = nullptr,
                   std::vector<MergeChange>* changes = nullptr);

// Plays the sounds of an outcome in their fixed order (friend arrived,
// friend left, other arrived, other left), each stopping the one before.
void PlayMergeSounds(const MergeOutcome& outcome);

// The log rule for arrivals and departures.
inline bool LogsEntry(std::uint8_t logLevel, bool isFriend)
{
    return (logLevel & 1) != 0 && ((logLevel & 2) != 0 || !isFriend);
}

}  // namespace vardolin::engine
