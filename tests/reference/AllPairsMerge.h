#pragma once
// The merge written the plain way: every row against every row of both
// tables, with no early exit and no memory between rows. The yardstick the
// hashed merge must equal, in tests and in the benchmark.
//
// An identity (computer, user) is present while at least one row has it.
// It leaves at its first live row when no fresh row has it, telling the
// longest time among its live rows; it arrives at its first fresh row when
// no live row has it. Continuing rows carry the last matching live row's
// friend flag and first-seen time; every fresh row of a new friend is a
// friend.
#include <cstdint>
#include <limits>
#include <string>

#include "engine/Duration.h"
#include "engine/Merge.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::reference {

// What the arrival line of a session whose name did not match its address
// ends with.
inline std::string RefusedNameNote(const engine::SessionTable& t, int row)
{
    if (row < 0 || !t.NameRefused(row))
        return {};
    std::string note = res::Tr(res::sNameNotItsAddress);
    note.replace(note.find("%s"), 2, t.PeerAddress(row));
    return " (" + note + ")";
}

inline std::int64_t AllPairsRowSeconds(const engine::SessionTable& live, int i)
{
    if (!live.Times[i].empty())
        return engine::DurationSeconds(live.Times[i]);
    std::int64_t s = engine::ElapsedSeconds(platform::Now(), live.FirstSeen[i]);
    if (s > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        s = std::numeric_limits<std::uint32_t>::max();
    return s;
}

inline engine::MergeOutcome AllPairsMerge(const engine::SessionTable& live, engine::SessionTable& fresh,
                                          const engine::FriendTest& isException, std::uint8_t logLevel,
                                          const engine::MergeLog& writeLog)
{
    engine::MergeOutcome out;
    const bool logAll = (logLevel & 3) == 3;
    const bool logOthers = (logLevel & 3) == 1;
    auto same = [](const engine::SessionTable& a, int i, const engine::SessionTable& b, int j) {
        return a.Computers[i] == b.Computers[j] && a.Users[i] == b.Users[j];
    };
    for (int i = 0; i < live.Count; ++i) {
        bool gone = true;
        for (int j = 0; j < fresh.Count; ++j)
            if (same(live, i, fresh, j))
                gone = false;
        bool first = true;
        for (int k = 0; k < i; ++k)
            if (same(live, i, live, k))
                first = false;
        if (!gone || !first)
            continue;
        int longest = i;
        for (int k = 0; k < live.Count; ++k)
            if (same(live, i, live, k) && AllPairsRowSeconds(live, k) > AllPairsRowSeconds(live, longest))
                longest = k;
        const bool isFriend = isException(live.Computers[i], live.Users[i]);
        if (isFriend)
            out.friendLeft = true;
        else
            out.otherLeft = out.result = true;
        if (logAll || (logOthers && !isFriend)) {
            std::string duration = live.Times[longest];
            if (duration.empty())
                duration = engine::FormatDuration(std::uint32_t(AllPairsRowSeconds(live, longest)));
            writeLog(log::lkLeft, "/" + live.Computers[i] + "/" + live.Users[i] + " >" + duration, live, i);
        }
    }
    for (int i = 0; i < fresh.Count; ++i) {
        bool isNew = true;
        for (int j = 0; j < live.Count; ++j)
            if (same(fresh, i, live, j)) {
                isNew = false;
                fresh.Friends.Put(i, live.Friends[j]);
                fresh.FirstSeen.Put(i, live.FirstSeen[j]);
            }
        if (!isNew)
            continue;
        int first = i;
        for (int k = i - 1; k >= 0; --k)
            if (same(fresh, i, fresh, k))
                first = k;
        if (first < i) {  // the identity arrived at an earlier row of this poll
            fresh.Friends.Put(i, fresh.Friends[first]);
            continue;
        }
        const bool isFriend = isException(fresh.Computers[i], fresh.Users[i]);
        if (isFriend) {
            fresh.SetFriend(true, i);
            out.friendArrived = true;
        } else {
            out.otherArrived = out.result = true;
        }
        if (logAll || (logOthers && !isFriend)) {
            int refused = -1;
            for (int k = fresh.Count - 1; k >= i; --k)
                if (same(fresh, i, fresh, k) && fresh.NameRefused(k))
                    refused = k;
            writeLog(log::lkArrived, "/" + fresh.Computers[i] + "/" + fresh.Users[i] + RefusedNameNote(fresh, refused),
                     fresh, i);
        }
    }
    return out;
}

}  // namespace vardolin::reference
