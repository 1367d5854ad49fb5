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

// One record stored (an empty value: removed) by a writer that moves the
// file's sequence number when counted, as smbd's writers of locking.tdb do.
bool Store(const std::string& file, const std::string& key, const std::string& value, bool counted = false)
{
    TDB_CONTEXT* t = tdb_open(file.c_str(), 0, counted ? TDB_SEQNUM : TDB_DEFAULT, O_RDWR | O_CREAT, 0600);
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

// With the server's life known, locking.tdb is taken by its sequence number
// while its writers count one: every store and delete moves the signal,
// a change of a record's value in place too, and so do another server's life
// and another file in its place; the other files are still passed over. A
// file whose number does not count is passed over as before.
TEST(SambaChange, TheLockingFilesSequenceNumberStandsForItsRecords)
{
    Folder dir;
    ASSERT_FALSE(dir.path.empty());
    const std::vector<std::string> files = StateFiles(dir.path);
    for (const std::string& f : files)
        ASSERT_TRUE(Store(f, "seed", "1"));
    const ServerLife life{4242, 1'900'000'000};
    std::string why;
    SignalWay way;
    ASSERT_TRUE(StateFingerprint(files, why, 1000, life, &way)) << why;
    EXPECT_EQ(way.counted, 0u) << "a number of 0 does not count";
    EXPECT_EQ(way.recordsPassed, 3u);

    ASSERT_TRUE(Store(files[0], "open-1", "path a", true));
    const auto first = StateFingerprint(files, why, 1000, life, &way);
    ASSERT_TRUE(first) << why;
    EXPECT_EQ(way.counted, 1u);
    EXPECT_EQ(way.recordsPassed, 2u) << "the session and tree files are passed over";
    EXPECT_EQ(StateFingerprint(files, why, 1000, life), first);
    EXPECT_NE(StateFingerprint(files, why, 1000, {}), first) << "no known server: the records are passed over";

    std::set<std::uint64_t> seen{*first};
    struct Step {
        const char* what;
        std::function<bool()> change;
        ServerLife life;
    };
    const std::string moved = files[0] + ".moved";
    const std::vector<Step> steps = {
        {"a record more", [&] { return Store(files[0], "open-2", "path b", true); }, life},
        {"a value changed in place", [&] { return Store(files[0], "open-2", "path c", true); }, life},
        {"a record removed", [&] { return Store(files[0], "open-1", "", true); }, life},
        {"a session's record", [&] { return Store(files[1], "session-1", "anna"); }, life},
        {"a restarted server", [] { return true; }, {4242, 1'900'000'100}},
        {"another server", [] { return true; }, {4343, 1'900'000'100}},
        {"another file in its place",
         [&] { return std::filesystem::copy_file(files[0], moved) && rename(moved.c_str(), files[0].c_str()) == 0; },
         {4343, 1'900'000'100}},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(s.change()) << s.what;
        const auto now = StateFingerprint(files, why, 1000, s.life, &way);
        ASSERT_TRUE(now) << s.what << ": " << why;
        EXPECT_EQ(way.counted, 1u) << s.what;
        EXPECT_TRUE(seen.insert(*now).second) << s.what;
    }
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
    // Every answer's serial: a new one for each reading taken in full that
    // succeeds, the same for one answered again, none for a failure.
    std::set<std::uint64_t> serials;
    std::uint64_t lastSerial = 0;
    const auto read = [&](bool mayRepeat = true) {
        const int before = fullReadings;
        const ReadingResult r = skip.Read(full, mayRepeat);
        const bool wasFull = fullReadings > before;
        if (r.code != 0u)
            EXPECT_EQ(r.serial, 0u);
        else if (wasFull)
            EXPECT_TRUE(r.serial != 0u && serials.insert(r.serial).second) << "reading " << fullReadings;
        else
            EXPECT_EQ(r.serial, lastSerial) << "answered again";
        lastSerial = r.serial;
        return std::pair{wasFull, r};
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
    EXPECT_GE(serials.size(), 9u) << "each full reading that succeeded";

    // Two runs of the program number their readings apart, within the
    // numbers a JSON reader holds exactly.
    const auto firstOf = [&] {
        SkippedReadings other({[](std::string&) { return std::optional<std::uint64_t>(1); },
                               [](std::uint64_t) { return true; }, [] { return std::int64_t(0); },
                               [] { return std::int64_t(0); }});
        return other.Read(full).serial;
    };
    const std::uint64_t a = firstOf(), b = firstOf();
    EXPECT_NE(a, b);
    EXPECT_LT(std::max(a, b), std::uint64_t(1) << 52);
}
