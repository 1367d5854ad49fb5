#pragma once
// A scripted file server: answers every reading from its fields as they stand
// at the call, and records what it was asked.
#include <mutex>
#include <string>
#include <vector>

#include "platform/SambaServer.h"

namespace vardolin::fakes {

// The moment every reading of the fake is taken at, unless a test says.
inline constexpr std::int64_t kFakeReadingAt = 1'000'000;

class FakeSambaServer : public platform::SambaServer {
public:
    // What a full reading shows; a restricted one shows the same sessions
    // without open counts and no files. takenAt stamps every reading.
    std::int64_t takenAt = kFakeReadingAt;
    std::vector<platform::Session> sessions;
    std::vector<platform::TreeConnection> trees;
    std::vector<platform::OpenFile> files;
    std::uint32_t fullCode = 0;        // the result of a full reading
    std::uint32_t restrictedCode = 0;  // of a restricted one
    std::uint32_t endCode = 0;         // of ending a client's sessions
    std::string detail;                // the server's words beside any failure
    std::uint64_t serial = 0;          // what each full reading says its serial is

    std::vector<platform::ReadingLevel> levels;  // every reading asked, in order
    std::vector<std::string> ended;              // every client whose sessions were ended

    platform::Reading Read(platform::ReadingLevel level) override
    {
        std::lock_guard<std::mutex> held(mutex_);
        levels.push_back(level);
        platform::Reading r;
        r.level = level;
        r.takenAt = takenAt;
        if (level == platform::ReadingLevel::Full)
            r.serial = serial;
        const std::uint32_t code = level == platform::ReadingLevel::Full ? fullCode : restrictedCode;
        if (code != 0) {
            r.result = platform::Result::Failed(code, detail);
            return r;
        }
        r.sessions = sessions;
        if (level == platform::ReadingLevel::Full) {
            r.trees = trees;
            r.files = files;
        } else {
            for (auto& s : r.sessions)
                s.openCount = 0;
        }
        return r;
    }

    platform::Result EndClientSessions(const std::string& client) override
    {
        std::lock_guard<std::mutex> held(mutex_);
        ended.push_back(client);
        return endCode == 0 ? platform::Result::Ok() : platform::Result::Failed(endCode, detail);
    }

    int Readings() const
    {
        std::lock_guard<std::mutex> held(mutex_);
        return static_cast<int>(levels.size());
    }

private:
    mutable std::mutex mutex_;
};

// A session connected `seconds` before the fake's reading.
inline platform::Session SessionOf(const std::string& computer, const std::string& user, std::uint32_t opens,
                                   std::uint32_t seconds)
{
    platform::Session s;
    s.id = computer + "/" + user;
    s.user = user;
    s.computer = s.shownName = computer;
    s.openCount = opens;
    s.connectedSince = kFakeReadingAt - seconds;
    return s;
}

inline platform::OpenFile FileOf(std::uint32_t id, const std::string& path, const std::string& user)
{
    platform::OpenFile f;
    f.id = id;
    f.path = path;
    f.user = user;
    return f;
}

}  // namespace vardolin::fakes
