#include "platform/linux/SambaChange.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <tdb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>

#include "platform/linux/SambaConfig.h"
#include "platform/linux/SambaProcess.h"

namespace vardolin::platform::samba {
namespace {

// A hash of bytes eight at a time (records run to hundreds of bytes, and a
// pass over tens of thousands of them is every poll's).
std::uint64_t Mix(std::uint64_t h, const unsigned char* p, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return (h ^ n) * 0xBF58476D1CE4E5B9ull;
}

struct Pass {
    std::uint64_t sum = 0;
    std::uint64_t records = 0;
    std::uint64_t max = 0;
};

int EachRecord(TDB_CONTEXT*, TDB_DATA key, TDB_DATA value, void* state)
{
    auto* pass = static_cast<Pass*>(state);
    std::uint64_t h = Mix(14695981039346656037ull, key.dptr, key.dsize);
    const unsigned char gap = 0xFF;  // key "ab" value "c" differs from key "a" value "bc"
    h = Mix(Mix(h, &gap, 1), value.dptr, value.dsize);
    pass->sum += h;
    return ++pass->records >= pass->max ? 1 : 0;
}

// Root's (or the caller's own), not writable by group or others, a regular
// file or a folder as wanted.
bool Trusted(const std::string& path, bool folder, std::string& why)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
        why = path + (folder ? " is not a folder" : " is not a regular file");
        return false;
    }
    if ((st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        why = path + " may be written by others";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> StateFiles(const std::string& lockDirectory)
{
    std::vector<std::string> out;
    // smbXsrv_open_global.tdb holds one more record for each open, but the
    // opens a reading lists are those of locking.tdb: passing over it too
    // would double the cost and tell nothing more.
    for (const char* name : {"locking.tdb", "smbXsrv_session_global.tdb", "smbXsrv_tcon_global.tdb"})
        out.push_back(lockDirectory + "/" + name);
    return out;
}

std::optional<std::uint64_t> StateFingerprint(const std::vector<std::string>& files, std::string& why,
                                              std::uint64_t maxRecords, const ServerLife& life, SignalWay* way)
{
    std::uint64_t sum = 0, records = 0;
    SignalWay seen;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        const std::string folder = file.substr(0, file.rfind('/'));
        if (!Trusted(folder.empty() ? "/" : folder, true, why) || !Trusted(file, false, why))
            return std::nullopt;
        TDB_CONTEXT* tdb = tdb_open(file.c_str(), 0, TDB_DEFAULT, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (!tdb) {
            why = file + ": not readable as a TDB file (" + std::strerror(errno) + ")";
            return std::nullopt;
        }
        // Every writer of locking.tdb moves its sequence number with each
        // store and delete, in place changes included; 0 means none counts
        // (a file not opened so, or one just begun, which is small).
        struct stat st {};
        const int number = i == 0 && life.mainPid != 0 && ::fstat(tdb_fd(tdb), &st) == 0 ? tdb_get_seqnum(tdb) : 0;
        if (number != 0) {
            tdb_close(tdb);
            // The same number of another file (replaced) or of another
            // server's life (begun anew) is another state.
            const std::uint64_t parts[] = {std::uint64_t(std::uint32_t(number)), std::uint64_t(st.st_dev),
                                           std::uint64_t(st.st_ino), life.mainPid, std::uint64_t(life.startedAt)};
            const std::uint64_t h = Mix(0x5EC0'0000'0000'0001ull, reinterpret_cast<const unsigned char*>(parts),
                                        sizeof parts);
            sum += h * (2 * i + 1);
            ++seen.counted;
            continue;
        }
        Pass pass;
        pass.max = maxRecords - records;
        // One read lock over the whole file for the pass spares a lock per
        // chain; when a writer holds part of it now, the pass locks chain
        // by chain instead of waiting.
        const bool whole = tdb_lockall_read_nonblock(tdb) == 0;
        const int n = tdb_traverse_read(tdb, EachRecord, &pass);
        if (whole)
            tdb_unlockall_read(tdb);
        tdb_close(tdb);
        if (n < 0) {
            why = file + ": its records do not read";
            return std::nullopt;
        }
        records += pass.records;
        seen.recordsPassed = records;
        if (records >= maxRecords) {
            why = "more than " + std::to_string(maxRecords) + " records";
            return std::nullopt;
        }
        // Each file's sum weighted by its place: a record moving from one
        // file to another is a change.
        sum += pass.sum * (2 * i + 1) + pass.records;
    }
    if (way)
        *way = seen;
    return sum;
}

std::string LockDirectory(const std::string& configPath, std::string& why)
{
    const auto tool = FindProgram("testparm");
    if (!tool) {
        why = "testparm is not installed";
        return {};
    }
    std::vector<std::string> argv = {"testparm", "-s", "--parameter-name=lock directory"};
    if (!configPath.empty())
        argv.push_back(configPath);
    const ProcessResult r = RunProcess(*tool, argv, {}, kTestparmMs, 64 * 1024);
    if (!r.started || r.timedOut || r.cutOff || r.exitStatus != 0) {
        why = "testparm did not give the lock directory";
        return {};
    }
    const std::string dir = Trim(r.out);
    if (dir.empty() || dir[0] != '/' || dir.find('\n') != std::string::npos) {
        why = "testparm gave no absolute lock directory";
        return {};
    }
    std::string out = dir;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

bool SkippedReadings::ProcessesAlive() const
{
    std::set<std::uint64_t> pids;
    for (const Session& s : last_.snap.sessions)
        pids.insert(s.server.pid);
    for (const Open& o : last_.snap.opens)
        pids.insert(o.server.pid);
    return std::all_of(pids.begin(), pids.end(), [&](std::uint64_t pid) { return parts_.alive(pid); });
}

SkippedReadings::SkippedReadings(Parts parts) : parts_(std::move(parts))
{
    constexpr std::uint64_t kSerialSpan = std::uint64_t(1) << 52;
    nextSerial_ = parts_.firstSerial;
    if (nextSerial_ == 0) {
        std::random_device random;
        nextSerial_ = ((std::uint64_t(random()) << 32) ^ random()) % (kSerialSpan / 2);
    }
    nextSerial_ = nextSerial_ % kSerialSpan;
    if (nextSerial_ == 0)
        nextSerial_ = 1;
}

const ReadingResult& SkippedReadings::Read(const std::function<ReadingResult()>& full, bool mayRepeat)
{
    // The signal before the reading: a change while it is taken shows at the
    // next one.
    std::string why;
    const std::optional<std::uint64_t> signal = parts_.signal(why);
    hadSignal_ = signal.has_value();
    whyNot_ = signal ? std::string() : why;
    const std::int64_t now = parts_.monotonicMs();
    if (mayRepeat && have_ && signal && *signal == lastSignal_ && now - lastFullMs_ < kFullEveryMs &&
        ProcessesAlive()) {
        ++skipped_;
        last_.snap.timestamp = parts_.wallSeconds();
        return last_;
    }
    last_ = full();
    last_.serial = 0;
    if (last_.code == 0) {
        last_.serial = nextSerial_;
        // Half the span of serials lies beyond a random start: a wrap takes
        // longer than any server runs.
        nextSerial_ = nextSerial_ + 1 < (std::uint64_t(1) << 52) ? nextSerial_ + 1 : 1;
    }
    have_ = signal && last_.code == 0;
    if (have_) {
        lastSignal_ = *signal;
        lastFullMs_ = now;
    }
    return last_;
}

}  // namespace vardolin::platform::samba
