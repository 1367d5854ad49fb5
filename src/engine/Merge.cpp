#include "engine/Merge.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/Sound.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {
namespace {

// Every identity of the two tables, each once, with what both tables know
// of it. An open-addressing table of row numbers: one allocation, no nodes,
// and each row's identity is hashed exactly once.
class IdentityIndex {
public:
    struct Entry {
        const std::string* computer;
        const std::string* user;
        int firstLive = -1;    // lowest live row with this identity: where its departure is told
        int lastLive = -1;     // highest live row with this identity: what a continuing row carries
        int longestLive = -1;  // the live row that lasted longest (departing identities only)
        std::int64_t longestSeconds = -1;
        int firstFresh = -1;           // lowest fresh row with it: where its arrival is told
        int refusedFresh = -1;         // lowest fresh row with it whose name did not match its address
        bool arrivesAsFriend = false;  // a new identity's friend status, asked once
    };

    explicit IdentityIndex(std::size_t rows)
    {
        std::size_t cap = 16;
        while (cap < rows + rows / 2)  // at most two thirds full
            cap *= 2;
        slots_.assign(cap, Slot{0, -1});
        mask_ = cap - 1;
        entries_.reserve(rows);
    }

    // The entry of this identity, made on first sight; its number stays valid.
    int Find(const std::string& computer, const std::string& user)
    {
        const std::uint64_t h = Hash(computer, user);
        for (std::size_t i = std::size_t(h) & mask_;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.entry < 0) {
                slot = Slot{std::uint32_t(h >> 32), int(entries_.size())};
                entries_.push_back(Entry{&computer, &user});
                return slot.entry;
            }
            const Entry& e = entries_[std::size_t(slot.entry)];
            if (slot.tag == std::uint32_t(h >> 32) && *e.computer == computer && *e.user == user)
                return slot.entry;
        }
    }

    Entry& operator[](int entry) { return entries_[std::size_t(entry)]; }

private:
    // Eight bytes, so the slots of a large table stay in the cache: the
    // low bits of the hash choose the slot, the high ones are kept to skip
    // most string comparisons.
    struct Slot {
        std::uint32_t tag;
        int entry;  // -1: empty
    };

    static std::uint64_t Hash(const std::string& computer, const std::string& user)
    {
        const std::size_t a = std::hash<std::string_view>{}(computer);
        const std::size_t b = std::hash<std::string_view>{}(user);
        // Mixed so that swapping or splitting the two texts changes the hash.
        std::uint64_t h = std::uint64_t(a) * 0x9E3779B97F4A7C15ULL ^ (b + 0x632BE59BD9B4E019ULL + (a << 6) + (a >> 2));
        h ^= h >> 29;
        return h;
    }

    std::vector<Slot> slots_;
    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
};

// How long a live row has lasted, on the monotonic clock from the start of
// its stay: for a session up to the reading that last saw it (what the
// server then said), for a TCP/IP row up to now. A row whose start is not
// known tells its time text. The seconds rank the rows of one identity; a
// text of another shape ranks below every readable one.
std::int64_t RowSeconds(const SessionTable& live, std::size_t i)
{
    const int row = int(i);
    const std::int64_t start = live.StayStart(row);
    if (start == SessionTable::kStayStartUnknown)
        return DurationSeconds(live.Times[i]);
    const std::int64_t until = live.Times[i].empty() ? platform::MonotonicMs() : live.ReadAt(row);
    const std::int64_t secs = until > start ? (until - start) / 1000 : 0;
    return std::min<std::int64_t>(secs, std::numeric_limits<std::uint32_t>::max());
}

std::string DepartureDuration(const SessionTable& live, std::size_t i)
{
    if (live.StayStart(int(i)) == SessionTable::kStayStartUnknown)
        return live.Times[i];
    return FormatDuration(std::uint32_t(RowSeconds(live, i)));
}

// What an arrival line adds for a session whose computer name did not
// match its real address: that, and the address.
std::string NameNote(const SessionTable& t, int row)
{
    if (row < 0 || !t.NameRefused(row))
        return {};
    std::string note = res::Tr(res::sNameNotItsAddress);
    const auto at = note.find("%s");
    if (at != std::string::npos)
        note.replace(at, 2, log::EscapeControls(t.PeerAddress(row)));
    return " (" + note + ")";
}

}  // namespace

MergeOutcome Merge(const SessionTable& live, SessionTable& fresh, const FriendTest& isException, std::uint8_t logLevel,
                   const MergeLog& writeLog, std::vector<int>* carried, std::vector<MergeChange>* changes)
{
    MergeOutcome out;
    const std::size_t nLive = std::size_t(live.Count < 0 ? 0 : live.Count);
    const std::size_t nFresh = std::size_t(fresh.Count < 0 ? 0 : fresh.Count);

    // The entry numbers of both tables' rows; the entries point into the
    // two tables, which outlive the index.
    IdentityIndex index(nLive + nFresh);
    std::vector<int> liveEntry(nLive);
    std::vector<int> freshEntry(nFresh);
    for (std::size_t j = 0; j < nLive; ++j) {
        liveEntry[j] = index.Find(live.Computers[j], live.Users[j]);
        IdentityIndex::Entry& e = index[liveEntry[j]];
        if (e.firstLive < 0)
            e.firstLive = int(j);
        e.lastLive = int(j);  // later rows overwrite: the last match wins
    }
    for (std::size_t i = 0; i < nFresh; ++i) {
        freshEntry[i] = index.Find(fresh.Computers[i], fresh.Users[i]);
        IdentityIndex::Entry& e = index[freshEntry[i]];
        if (e.firstFresh < 0)
            e.firstFresh = int(i);
        if (e.refusedFresh < 0 && fresh.NameRefused(int(i)))
            e.refusedFresh = int(i);
    }

    // An identity is present while any row of it is: it leaves once, when
    // its last row has gone, and arrives once, when its first row comes, so
    // every departure line answers one arrival line however many sessions
    // one user holds from one computer. A departure tells the longest time
    // among its rows, the least the identity was there.
    for (std::size_t j = 0; j < nLive; ++j) {
        IdentityIndex::Entry& e = index[liveEntry[j]];
        if (e.firstFresh >= 0)
            continue;
        const std::int64_t secs = RowSeconds(live, j);
        if (e.longestLive < 0 || secs > e.longestSeconds) {
            e.longestLive = int(j);
            e.longestSeconds = secs;
        }
    }

    // Departures, in live order of each identity's first row; friend status
    // from the list as it is now.
    for (std::size_t i = 0; i < nLive; ++i) {
        const IdentityIndex::Entry& e = index[liveEntry[i]];
        if (e.firstFresh >= 0 || e.firstLive != int(i))
            continue;
        const bool isFriend = isException(live.Computers[i], live.Users[i]);
        if (isFriend)
            out.friendLeft = true;
        else
            out.otherLeft = out.result = true;
        if (changes)
            changes->push_back(MergeChange{false, int(i), isFriend, e.longestSeconds, -1});
        if (LogsEntry(logLevel, isFriend))
            writeLog(log::lkLeft,
                     "/" + log::EscapeControls(live.Computers[i]) + "/" + log::EscapeControls(live.Users[i]) + " >" +
                         DepartureDuration(live, std::size_t(e.longestLive)),
                     live, int(i));
    }

    // Arrivals, in fresh order of each identity's first row; a continuing
    // row keeps what it had, every row of a new friend is a friend.
    if (carried)
        carried->assign(nFresh, -1);
    for (std::size_t i = 0; i < nFresh; ++i) {
        IdentityIndex::Entry& e = index[freshEntry[i]];
        if (e.lastLive >= 0) {
            if (carried)
                (*carried)[i] = e.lastLive;
            fresh.Friends.Put(int(i), live.Friends[e.lastLive]);
            fresh.FirstSeen.Put(int(i), live.FirstSeen[e.lastLive]);
            if (live.StayStart(e.lastLive) != SessionTable::kStayStartUnknown)
                fresh.SetStayStart(int(i), live.StayStart(e.lastLive));
            continue;
        }
        if (e.firstFresh == int(i)) {
            e.arrivesAsFriend = isException(fresh.Computers[i], fresh.Users[i]);
            if (e.arrivesAsFriend)
                out.friendArrived = true;
            else
                out.otherArrived = out.result = true;
            if (changes)
                changes->push_back(MergeChange{true, int(i), e.arrivesAsFriend, -1, e.refusedFresh});
            if (LogsEntry(logLevel, e.arrivesAsFriend))
                writeLog(log::lkArrived,
                         "/" + log::EscapeControls(fresh.Computers[i]) + "/" + log::EscapeControls(fresh.Users[i]) +
                             NameNote(fresh, e.refusedFresh),
                         fresh, int(i));
        }
        if (e.arrivesAsFriend)
            fresh.SetFriend(true, int(i));
    }
    return out;
}

void PlayMergeSounds(const MergeOutcome& outcome)
{
    const config::ProgramSettings& s = config::Settings();
    if (outcome.friendArrived)
        platform::PlaySoundFile(s.FriendArrivalSound);
    if (outcome.friendLeft)
        platform::PlaySoundFile(s.FriendDepartureSound);
    if (outcome.otherArrived)
        platform::PlaySoundFile(s.EnemyArrivalSound);
    if (outcome.otherLeft)
        platform::PlaySoundFile(s.EnemyDepartureSound);
}

}  // namespace vardolin::engine
