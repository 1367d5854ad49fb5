#pragma once
// Scripted stand-ins for the platform seam. Install one with
// platform::ScopedInstall<Interface> for the span of a test.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Os.h"
#include "platform/VersionInfo.h"
#include "fakes/FakeNameLookup.h"
#include "platform/AddressText.h"

namespace vardolin::fakes {

class FakeClock : public platform::Clock {
public:
    platform::LocalTime now{platform::FromCivil({2026, 12, 21, 10, 0, 0, 0})};
    // The zone's offset from UTC: local time is UTC plus this.
    std::int64_t utcOffsetMs = 3'600'000;
    // The monotonic clock: time passing moves it with the wall clock; a
    // wall-clock step (now changed alone) does not.
    std::int64_t monotonicMs = 1'000'000;
    platform::LocalTime Now() override { return now; }
    std::int64_t UtcMs() override { return now.ms - utcOffsetMs; }
    std::int64_t MonotonicMs() override { return monotonicMs; }
    void Advance(std::int64_t ms)
    {
        now.ms += ms;
        monotonicMs += ms;
    }
};

class FakeOs : public platform::Os {
public:
    std::string exePath = "/opt/vardolin/bin/vardolin";
    std::string ExecutablePath() override { return exePath; }
    std::vector<std::pair<std::uint32_t, std::string>> processes;  // pid -> name
    int nameLookups = 0;
    std::string ProcessName(std::uint32_t pid) override
    {
        ++nameLookups;
        for (const auto& [p, name] : processes)
            if (p == pid)
                return name;
        return {};
    }
};

// Records every message box and answers from a script (default: IDOK, or
// IDYES for Yes/No boxes).
class FakeDialogs : public platform::Dialogs {
public:
    struct Shown {
        std::string text, caption;
        unsigned flags;
    };
    std::vector<Shown> shown;
    std::deque<int> answers;
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        shown.push_back({text, caption, flags});
        // Scripted answers are used up front first, one a box, whatever buttons the box has. Once
        // they run out, the default applies again.
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        // The mask leaves only the button set, so an icon flag added to MB_YESNO still gives
        // IDYES.
        return (flags & platform::MB_TYPEMASK) == platform::MB_YESNO ? platform::IDYES : platform::IDOK;
    }
};

class FakeVersionInfo : public platform::VersionInfo {
public:
    std::vector<unsigned char> block;  // empty: the file has none
    bool failRead = false;
    // An empty block gives size 0, the usual sign that a file has no version information.
    std::uint32_t GetFileVersionInfoSizeA(const std::string&) override { return std::uint32_t(block.size()); }
    bool GetFileVersionInfoA(const std::string&, std::uint32_t, std::uint32_t len, void* data) override
    {
        // Fails the read while the size call still succeeds, so a caller's second step can be
        // tested by itself.
        if (failRead)
            return false;
        // Copies no more than the smaller of the buffer and the block. If the buffer is longer,
        // its tail keeps what the caller had there.
        std::copy_n(block.begin(), std::min<std::size_t>(len, block.size()), static_cast<unsigned char*>(data));
        return true;
    }
};

}  // namespace vardolin::fakes
