#include "engine/Merge.h"

#include <cstddef>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/State.h"
#include "log/Log.h"
#include "platform/Clock.h"
#include "platform/Sound.h"

namespace vardolin::engine {
namespace {

// A row's identity: computer and user text, compared exactly.
struct Identity {
    std::string_view computer;
    std::string_view user;
    friend bool operator==(const Identity&, const Identity&) = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& id) const noexcept
    {
        const std::size_t a = std::hash<std::string_view>{}(id.computer);
        const std::size_t b = std::hash<std::string_view>{}(id.user);
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

// What both tables know about one identity.
struct Seen {
    int lastLive = -1;     // highest live row with this identity
    bool inFresh = false;  // some fresh row has it
};

std::string DepartureDuration(const TSgS& live, std::size_t i)
{
    if (!live.Times[i].empty())
        return live.Times[i];
    std::int64_t secs = ElapsedSeconds(platform::Now(), live.FirstSeen[int(i)]);
    if (secs > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        secs = std::numeric_limits<std::uint32_t>::max();
    return FormatDuration(std::uint32_t(secs));
}

}  // namespace

MergeOutcome Merge(const TSgS& live, TSgS& fresh, const FriendTest& inRobinson, std::uint8_t logLevel,
                   const MergeLog& writeLog)
{
    MergeOutcome out;
    const std::size_t nLive = std::size_t(live.Count < 0 ? 0 : live.Count);
    const std::size_t nFresh = std::size_t(fresh.Count < 0 ? 0 : fresh.Count);

    // One entry per identity of either table; the views point into the two
    // tables, which outlive the map. Node addresses stay put, so each row
    // keeps a pointer to its entry and is hashed only once.
    std::unordered_map<Identity, Seen, IdentityHash> seen;
    seen.reserve(nLive + nFresh);
    std::vector<Seen*> liveEntry(nLive);
    std::vector<Seen*> freshEntry(nFresh);
    for (std::size_t j = 0; j < nLive; ++j) {
        Seen& s = seen[Identity{live.Computers[j], live.Users[j]}];
        s.lastLive = int(j);  // later rows overwrite: the last match wins
        liveEntry[j] = &s;
    }
    for (std::size_t i = 0; i < nFresh; ++i) {
        Seen& s = seen[Identity{fresh.Computers[i], fresh.Users[i]}];
        s.inFresh = true;
        freshEntry[i] = &s;
    }

    // Departures, in live order; friend status from the list as it is now.
    for (std::size_t i = 0; i < nLive; ++i) {
        if (liveEntry[i]->inFresh)
            continue;
        const bool isFriend = inRobinson(live.Computers[i], live.Users[i]);
        if (isFriend)
            out.friendLeft = true;
        else
            out.otherLeft = out.result = true;
        if (LogsEntry(logLevel, isFriend))
            writeLog(log::lkLeft, "/" + live.Computers[i] + "/" + live.Users[i] + " >" + DepartureDuration(live, i));
    }

    // Arrivals, in fresh order; a continuing row keeps what it had.
    for (std::size_t i = 0; i < nFresh; ++i) {
        const int j = freshEntry[i]->lastLive;
        if (j >= 0) {
            fresh.Friends.Put(int(i), live.Friends[j]);
            fresh.FirstSeen.Put(int(i), live.FirstSeen[j]);
            continue;
        }
        const bool isFriend = inRobinson(fresh.Computers[i], fresh.Users[i]);
        if (isFriend) {
            fresh.SetFriend(true, int(i));
            out.friendArrived = true;
        } else {
            out.otherArrived = out.result = true;
        }
        if (LogsEntry(logLevel, isFriend))
            writeLog(log::lkArrived, "/" + fresh.Computers[i] + "/" + fresh.Users[i]);
    }
    return out;
}

void PlayMergeSounds(const MergeOutcome& outcome)
{
    const config::TSettings& s = config::Settings();
    if (outcome.friendArrived)
        platform::PlaySoundFile(s.SoundIBarat);
    if (outcome.friendLeft)
        platform::PlaySoundFile(s.SoundOBarat);
    if (outcome.otherArrived)
        platform::PlaySoundFile(s.SoundIEllenseg);
    if (outcome.otherLeft)
        platform::PlaySoundFile(s.SoundOEllenseg);
}

bool MergeSessions(std::unique_ptr<TSgS> fresh)
{
    if (!fresh)
        fresh = std::make_unique<TSgS>();
    EngineState& engine = Engine();
    // Before the main window has made the live table, every row is new.
    static const TSgS empty;
    const TSgS& live = engine.LiveSessions ? *engine.LiveSessions : empty;

    const MergeOutcome outcome = Merge(live, *fresh, config::InRobinson, config::Settings().LogLevel,
                                       [](int kind, const std::string& text) { log::WriteLog(kind, text); });

    engine.LiveSessions = std::move(fresh);  // the old table goes here
    PlayMergeSounds(outcome);
    return outcome.result;
}

}  // namespace vardolin::engine
