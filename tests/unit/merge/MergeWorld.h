#pragma once
// What the merge sees of the world, scripted: an exception list of plain
// names, a log that records its lines and a sound seam that records its calls.
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "engine/Merge.h"
#include "fakes/FakeSound.h"

namespace vardolin::mergetest {

using Lines = std::vector<std::pair<int, std::string>>;

struct Row {
    std::string computer, user, time;
    std::uint32_t opens = 0, conns = 1, key = 0;
};

inline engine::SessionTable Table(std::initializer_list<Row> rows)
{
    engine::SessionTable t;
    for (const Row& r : rows)
        t.AddRow(r.computer, r.user, r.time, r.opens, r.conns, r.key);
    return t;
}

struct World {
    std::set<std::string> friends;  // a computer or a user on this list is a friend
    Lines lines;
    std::vector<std::pair<std::string, std::string>> asked;  // friend tests made, in order

    engine::FriendTest Test()
    {
        return [this](const std::string& c, const std::string& u) {
            asked.emplace_back(c, u);
            return friends.count(c) > 0 || friends.count(u) > 0;
        };
    }
    engine::MergeLog Log()
    {
        return [this](int kind, const std::string& text, const engine::SessionTable&, int) {
            lines.emplace_back(kind, text);
        };
    }
    engine::MergeOutcome Run(const engine::SessionTable& live, engine::SessionTable& fresh, std::uint8_t level)
    {
        return engine::Merge(live, fresh, Test(), level, Log());
    }
};

// Sets the four sound names for the span of a test.
class SoundNames {
public:
    SoundNames() : saved_(config::Settings())
    {
        auto& s = config::Settings();
        s.FriendArrivalSound = "i-barat.wav";
        s.FriendDepartureSound = "o-barat.wav";
        s.EnemyArrivalSound = "i-ellenseg.wav";
        s.EnemyDepartureSound = "o-ellenseg.wav";
    }
    ~SoundNames() { config::Settings() = saved_; }

private:
    config::ProgramSettings saved_;
};

// The calls an outcome makes at the sound seam.
inline std::vector<fakes::FakeSound::Call> SoundsOf(const engine::MergeOutcome& out)
{
    SoundNames names;
    fakes::FakeSound sound;
    platform::ScopedInstall<platform::Sound> guard(sound);
    engine::PlayMergeSounds(out);
    return sound.calls;
}

}  // namespace vardolin::mergetest
