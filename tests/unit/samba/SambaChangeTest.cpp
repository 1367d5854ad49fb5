// The change signal of the server's state files and the readings answered
// again while it says nothing changed: a fingerprint that moves with every
// record stored or removed and refuses files others could write, and a
// reading taken in full whenever the signal moved, cannot be had, a process
// of the last reading died, or a minute passed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <tdb.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/linux/SambaChange.h"

using namespace vardolin::platform;
using namespace vardolin::platform::samba;

namespace {

// A folder of the test's own, gone at its end.
struct Folder {
    std::string path;
    Folder()
    {
        path = ::testing::TempDir() + "vardolin-change-XXXXXX";
        if (!mkdtemp(path.data()))
            path.clear();
        chmod(path.c_str(), 0755);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

bool Store(const std::string& file, const std::string& key, const std::string& value)
{
    TDB_CONTEXT* t = tdb_open(file.c_str(), 0, TDB_DEFAULT, O_RDWR | O_CREAT, 0600);
    if (!t)
        return false;
    TDB_DATA k{reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())), key.size()};
    TDB_DATA v{reinterpret_cast<unsigned char*>(const_cast<char*>(value.data())), value.size()};
    const int rc = value.empty() ? tdb_delete(t, k) : tdb_store(t, k, v, TDB_REPLACE);
    tdb_close(t);
    return rc == 0;
}

}  // namespace

TEST(SambaChange, TheFingerprintMovesWithEveryRecordAndRefusesFilesOthersMayWrite)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::string> files = StateFiles(dir.path);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], dir.path + "/locking.tdb");
    std::string why;
    EXPECT_FALSE(StateFingerprint(files, why)) << "no files yet";
    EXPECT_NE(why.find("locking.tdb"), std::string::npos) << why;

    for (const std::string& f : files)
        ASSERT_TRUE(Store(f, "seed", "1"));
    const auto first = StateFingerprint(files, why);
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(StateFingerprint(files, why), first) << "unchanged files, the same fingerprint";

    std::set<std::uint64_t> seen{*first};
    // Each change gives a fingerprint not seen before; undoing one gives its
    // earlier one back.
    struct Step {
        const char* what;
        std::size_t file;
        std::string key, value;  // an empty value removes the record
    };
    const std::vector<Step> steps = {
        {"a record more", 0, "open-1", "path a"},
        {"its value changed", 0, "open-1", "path b"},
        {"a key and value split elsewhere", 0, "open-1p", "ath b"},
        {"the same record in another file", 1, "open-1", "path b"},
        {"a record removed", 0, "open-1", ""},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(Store(files[s.file], s.key, s.value)) << s.what;
        const auto now = StateFingerprint(files, why);
        ASSERT_TRUE(now) << s.what << ": " << why;
        EXPECT_TRUE(seen.insert(*now).second) << s.what;
    }
    for (const char* key : {"open-1p", "open-1"})
        ASSERT_TRUE(Store(key == std::string("open-1") ? files[1] : files[0], key, ""));
    EXPECT_EQ(StateFingerprint(files, why), first) << "back to the first records";

    // Bounded in records, and never from a file others could write.
    EXPECT_FALSE(StateFingerprint(files, why, 2));
    EXPECT_NE(why.find("records"), std::string::npos) << why;
    ASSERT_EQ(chmod(files[1].c_str(), 0666), 0);
    EXPECT_FALSE(StateFingerprint(files, why));
    EXPECT_NE(why.find("written by others"), std::string::npos) << why;
    ASSERT_EQ(chmod(files[1].c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    EXPECT_FALSE(StateFingerprint(files, why));
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string real = files[2] + ".real";
    ASSERT_EQ(rename(files[2].c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), files[2].c_str()), 0);
    EXPECT_FALSE(StateFingerprint(files, why)) << "a link in place of a file";
    std::ofstream(files[2] + ".junk") << "not a tdb";
    ASSERT_EQ(unlink(files[2].c_str()), 0);
    ASSERT_EQ(rename((files[2] + ".junk").c_str(), files[2].c_str()), 0);
    EXPECT_FALSE(StateFingerprint(files, why)) << "a file that is no TDB";
}

TEST(SambaChange, AReadingIsAnsweredAgainOnlyWhileNothingCanHaveChanged)
{
    std::optional<std::uint64_t> signal = 7;
    std::set<std::uint64_t> dead;
    std::int64_t ms = 1000, wall = 1'900'000'000;
    SkippedReadings skip({[&](std::string& why) {
                              if (!signal)
                                  why = "no state files";
                              return signal;
                          },
                          [&](std::uint64_t pid) { return dead.count(pid) == 0; }, [&] { return ms; },
                          [&] { return wall; }});
    int fullReadings = 0;
    std::uint32_t code = 0u;
    const auto full = [&] {
        ++fullReadings;
        ReadingResult r;
        r.code = code;
        if (code == 0u) {
            r.snap.timestamp = wall;
            Session s;
            s.server.pid = 41;
            s.sessionId = std::to_string(fullReadings);  // tells the readings apart
            r.snap.sessions.push_back(s);
        }
        return r;
    };
    const auto read = [&](bool mayRepeat = true) {
        const int before = fullReadings;
        const ReadingResult r = skip.Read(full, mayRepeat);
        return std::pair{fullReadings > before, r};
    };

    EXPECT_TRUE(read().first) << "the first reading";
    ms += 1000;
    wall += 1;
    auto [wasFull, r] = read();
    EXPECT_FALSE(wasFull) << "nothing changed";
    EXPECT_EQ(r.snap.sessions.at(0).sessionId, "1");
    EXPECT_EQ(r.snap.timestamp, std::optional<std::int64_t>(wall)) << "the time moves on";
    EXPECT_EQ(skip.Skipped(), 1u);
    EXPECT_TRUE(skip.HadSignal());

    struct Case {
        const char* what;
        std::function<void()> before, after;
    };
    const std::vector<Case> cases = {
        {"the signal moved", [&] { signal = 8; }, [] {}},
        {"a kick's reading", [] {}, [] {}},  // mayRepeat false below
        {"a process of the last reading died", [&] { dead.insert(41); }, [&] { dead.clear(); }},
        {"a minute passed", [&] { ms += SkippedReadings::kFullEveryMs; }, [] {}},
        {"no signal", [&] { signal.reset(); }, [&] { signal = 9; }},
    };
    for (const Case& c : cases) {
        // Settled first: one full reading, one answered again.
        read();
        ASSERT_FALSE(read().first) << c.what << ": settled";
        c.before();
        EXPECT_TRUE(read(std::string(c.what) != "a kick's reading").first) << c.what;
        if (std::string(c.what) == "no signal") {
            EXPECT_FALSE(skip.HadSignal());
            EXPECT_EQ(skip.WhyNot(), "no state files");
            EXPECT_TRUE(read().first) << "still no signal: in full every time";
        }
        c.after();
    }
    // A failed reading is never answered again.
    read();
    code = ERROR_INVALID_DATA;
    signal = 10;
    EXPECT_EQ(read().second.code, ERROR_INVALID_DATA);
    EXPECT_TRUE(read().first) << "after a failure";
    code = 0u;
    EXPECT_TRUE(read().first);
    EXPECT_FALSE(read().first);
}
