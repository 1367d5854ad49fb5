#pragma once
// The merge written the plain way: every live row against every fresh row,
// with no early exit. The yardstick the hashed merge must equal, in tests
// and in the benchmark.
#include <cstdint>
#include <limits>
#include <string>

#include "engine/Duration.h"
#include "engine/Merge.h"
#include "log/Log.h"
#include "platform/Clock.h"

namespace vardolin::reference {

inline engine::MergeOutcome AllPairsMerge(const engine::TSgS& live, engine::TSgS& fresh,
                                          const engine::FriendTest& inRobinson, std::uint8_t logLevel,
                                          const engine::MergeLog& writeLog)
{
    engine::MergeOutcome out;
    const bool logAll = (logLevel & 3) == 3;
    const bool logOthers = (logLevel & 3) == 1;
    for (int i = 0; i < live.Count; ++i) {
        bool gone = true;
        for (int j = 0; j < fresh.Count; ++j)
            if (live.Computers[i] == fresh.Computers[j] && live.Users[i] == fresh.Users[j])
                gone = false;
        if (!gone)
            continue;
        const bool isFriend = inRobinson(live.Computers[i], live.Users[i]);
        if (isFriend)
            out.friendLeft = true;
        else
            out.otherLeft = out.result = true;
        if (logAll || (logOthers && !isFriend)) {
            std::string duration = live.Times[i];
            if (duration.empty()) {
                std::int64_t s = engine::ElapsedSeconds(platform::Now(), live.FirstSeen[i]);
                if (s > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
                    s = std::numeric_limits<std::uint32_t>::max();
                duration = engine::FormatDuration(std::uint32_t(s));
            }
            writeLog(log::lkLeft, "/" + live.Computers[i] + "/" + live.Users[i] + " >" + duration);
        }
    }
    for (int i = 0; i < fresh.Count; ++i) {
        bool isNew = true;
        for (int j = 0; j < live.Count; ++j)
            if (fresh.Computers[i] == live.Computers[j] && fresh.Users[i] == live.Users[j]) {
                isNew = false;
                fresh.Friends.Put(i, live.Friends[j]);
                fresh.FirstSeen.Put(i, live.FirstSeen[j]);
            }
        if (!isNew)
            continue;
        const bool isFriend = inRobinson(fresh.Computers[i], fresh.Users[i]);
        if (isFriend) {
            fresh.SetFriend(true, i);
            out.friendArrived = true;
        } else {
            out.otherArrived = out.result = true;
        }
        if (logAll || (logOthers && !isFriend))
            writeLog(log::lkArrived, "/" + fresh.Computers[i] + "/" + fresh.Users[i]);
    }
    return out;
}

}  // namespace vardolin::reference
