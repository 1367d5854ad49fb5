#pragma once
// Records every call to the sound service, in order.
#include <ostream>
#include <string>
#include <vector>

#include "platform/Sound.h"

namespace vardolin::fakes {

class FakeSound : public platform::Sound {
public:
    struct Call {
        bool hasName;  // false for the stop call (no name at all)
        std::string name;
        unsigned flags;
        friend bool operator==(const Call&, const Call&) = default;
        friend void PrintTo(const Call& c, std::ostream* os)
        {
            *os << (c.hasName ? "\"" + c.name + "\"" : std::string("(no name)")) << ", 0x" << std::hex << c.flags
                << std::dec;
        }
    };
    std::vector<Call> calls;
    bool result = true;

    bool sndPlaySoundA(const char* name, unsigned flags) override
    {
        calls.push_back({name != nullptr, name ? name : "", flags});
        return result;
    }

    // The pair the program makes for one sound: stop, then start the file.
    static std::vector<Call> Played(const std::vector<std::string>& files)
    {
        std::vector<Call> v;
        for (const auto& f : files) {
            v.push_back({false, "", 2u});      // SND_NODEFAULT
            v.push_back({true, f, 0x20001u});  // SND_ASYNC | SND_FILENAME
        }
        return v;
    }
};

}  // namespace vardolin::fakes
