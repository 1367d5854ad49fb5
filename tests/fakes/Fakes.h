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
#include "platform/Winsock.h"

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
        if (!answers.empty()) {
            int a = answers.front();
            answers.pop_front();
            return a;
        }
        return (flags & platform::MB_TYPEMASK) == platform::MB_YESNO ? platform::IDYES : platform::IDOK;
    }
};

// Winsock with a started state and scripted lookups.
class FakeWinsock : public platform::Winsock {
public:
    bool started = false;       // as if someone else had started it
    int startupResult = 0;      // 0 or the error WSAStartup gives
    int startupError = 10091;   // WSAGetLastError after a failed start
    int startups = 0, cleanups = 0;
    std::string hostname = "TESTHOST";
    // name -> address (network order) or error; addr -> name or error
    std::vector<std::pair<std::string, platform::HostEnt>> names;
    std::vector<std::pair<std::uint32_t, std::string>> addresses;
    int lookupError = platform::WSAHOST_NOT_FOUND;  // for names not listed
    std::vector<std::string> nameLookups;
    std::vector<std::uint32_t> addrLookups;
    int lastError = 0;

    int WSAStartup(std::uint16_t version, platform::WsaData& data) override
    {
        ++startups;
        if (startupResult != 0) {
            lastError = startupError;
            return startupResult;
        }
        started = true;
        data.wVersion = version;
        return 0;
    }
    int WSACleanup() override
    {
        ++cleanups;
        started = false;
        return 0;
    }
    int WSAGetLastError() override { return lastError; }
    std::optional<std::string> gethostname() override
    {
        if (!started) {
            lastError = platform::WSANOTINITIALISED;
            return std::nullopt;
        }
        return hostname;
    }
    std::optional<platform::HostEnt> gethostbyname(const std::string& name) override
    {
        nameLookups.push_back(name);
        if (!started) {
            lastError = platform::WSANOTINITIALISED;
            return std::nullopt;
        }
        for (auto& [n, h] : names)
            if (n == name)
                return h;
        lastError = lookupError;
        return std::nullopt;
    }
    std::optional<platform::HostEnt> gethostbyaddr(std::uint32_t addr) override
    {
        addrLookups.push_back(addr);
        if (!started) {
            lastError = platform::WSANOTINITIALISED;
            return std::nullopt;
        }
        for (auto& [a, n] : addresses)
            if (a == addr)
                return platform::HostEnt{n, {addr}};
        lastError = lookupError;
        return std::nullopt;
    }
    // IPv6 address -> name and name -> IPv6 addresses.
    std::vector<std::pair<platform::In6Addr, std::string>> addresses6;
    std::vector<std::pair<std::string, std::vector<platform::In6Addr>>> names6;
    std::optional<std::string> getnameinfo6(const platform::In6Addr& addr) override
    {
        if (!started) {
            lastError = platform::WSANOTINITIALISED;
            return std::nullopt;
        }
        for (auto& [a, n] : addresses6)
            if (a == addr)
                return n;
        lastError = lookupError;
        return std::nullopt;
    }
    std::vector<std::string> name6Lookups;
    std::optional<std::vector<platform::In6Addr>> getaddrinfo6(const std::string& name) override
    {
        name6Lookups.push_back(name);
        if (!started) {
            lastError = platform::WSANOTINITIALISED;
            return std::nullopt;
        }
        for (auto& [n, list] : names6)
            if (n == name)
                return list;
        lastError = lookupError;
        return std::nullopt;
    }
};

class FakeVersionInfo : public platform::VersionInfo {
public:
    std::vector<unsigned char> block;  // empty: the file has none
    bool failRead = false;
    std::uint32_t GetFileVersionInfoSizeA(const std::string&) override { return std::uint32_t(block.size()); }
    bool GetFileVersionInfoA(const std::string&, std::uint32_t, std::uint32_t len, void* data) override
    {
        if (failRead)
            return false;
        std::copy_n(block.begin(), std::min<std::size_t>(len, block.size()), static_cast<unsigned char*>(data));
        return true;
    }
};

}  // namespace vardolin::fakes
