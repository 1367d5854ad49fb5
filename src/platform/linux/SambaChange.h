#pragma once
// Whether the Samba server's state can have changed since the last reading,
// and the reading answered again while it cannot.
//
// smbd keeps its sessions, tree connections and opens in TDB files in its
// lock directory (smbXsrv_session_global.tdb, smbXsrv_tcon_global.tdb, and
// locking.tdb, whose share modes are the opens smbstatus lists). A
// read-only pass over their records costs milliseconds where an smbstatus
// run costs a process start and more: a fingerprint of every record's key
// and value changes whenever anything smbstatus could show changes.
// locking.tdb, the large one (a record per open file), is opened by every
// smbd with a sequence number in its header that each store and delete
// moves: while it counts (not 0) and the server that keeps it is known, the
// number stands for the pass over its records. The session and tree
// connection files keep none (theirs stays 0) and are passed over; they
// hold a record per session and per tree connection only. A process that
// dies without cleaning up leaves its records unchanged, so the processes
// of the last reading are checked as well.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/SambaReading.h"

namespace vardolin::platform::samba {

// The state files of a lock directory, in the order named above.
std::vector<std::string> StateFiles(const std::string& lockDirectory);

// The smbd that keeps the state files: its main process and that process's
// start (Unix seconds). A restarted server begins locking.tdb anew, its
// sequence number from 0, so the number is only ever compared within one
// server's life. mainPid 0: not known, and no sequence number is used.
struct ServerLife {
    std::uint64_t mainPid = 0;
    std::int64_t startedAt = 0;
};

// How the last signal was had, for benchmarks and tests.
struct SignalWay {
    std::uint64_t recordsPassed = 0;  // records hashed
    std::size_t counted = 0;          // files taken by their sequence number
};

// The records a signal passes over at most, in all its files.
constexpr std::uint64_t kMaxStateRecords = 50'000'000;

// A fingerprint of the records of files (the sum of a hash of each record,
// so it does not depend on the order of a pass), or nullopt with why when a
// file cannot be read: missing, not a TDB, not root's (or the caller's), or
// writable by others, so that another user could keep it unchanged while the
// server changes. At most maxRecords records in all. With a known server
// life, the first file (locking.tdb) is taken by its sequence number, its
// identity and that life instead of its records while the number counts.
std::optional<std::uint64_t> StateFingerprint(const std::vector<std::string>& files, std::string& why,
                                              std::uint64_t maxRecords = kMaxStateRecords, const ServerLife& life = {},
                                              SignalWay* way = nullptr);

// The lock directory of a configuration ("" is Samba's default one) as Samba
// takes it, defaults included (`testparm -s --parameter-name`); empty with
// why when testparm cannot say.
std::string LockDirectory(const std::string& configPath, std::string& why);

// The last full reading, answered again while the signal is unchanged, the
// reading succeeded and less than kFullEvery has passed since it was taken.
// Each reading taken in full that succeeds gets a serial of its own (a
// failed one 0), and a reading answered again keeps its serial: two answers
// with one serial hold the same sessions, tree connections and opens.
class SkippedReadings {
public:
    static constexpr std::int64_t kFullEveryMs = 60'000;

    struct Parts {
        // The signal now; nullopt (why set) when it cannot be had: then
        // every reading is taken in full.
        std::function<std::optional<std::uint64_t>(std::string& why)> signal;
        // Whether an smbd process still runs.
        std::function<bool(std::uint64_t pid)> alive;
        std::function<std::int64_t()> monotonicMs;
        std::function<std::int64_t()> wallSeconds;
        // The first serial given out; 0 picks one at random, so that the
        // serials of two runs of the program (a service restarted under a
        // window that compares them) do not meet. Below 2^52, so that a
        // serial stays exact as a JSON number for any reader.
        std::uint64_t firstSerial = 0;
    };
    explicit SkippedReadings(Parts parts);

    // The reading to answer: the last one again (its time moved to now), or
    // full() taken now. mayRepeat false always takes a full one. The answer
    // is held here and stays as it is until the next call: one answered
    // again is not copied.
    const ReadingResult& Read(const std::function<ReadingResult()>& full, bool mayRepeat = true);

    std::uint64_t Skipped() const { return skipped_; }
    // Whether the last reading had the signal, and else why not.
    bool HadSignal() const { return hadSignal_; }
    const std::string& WhyNot() const { return whyNot_; }

private:
    bool ProcessesAlive() const;

    Parts parts_;
    bool have_ = false;
    ReadingResult last_;
    std::uint64_t lastSignal_ = 0;
    std::uint64_t nextSerial_ = 1;
    std::int64_t lastFullMs_ = 0;
    std::uint64_t skipped_ = 0;
    bool hadSignal_ = false;
    std::string whyNot_ = "no reading yet";
};

}  // namespace vardolin::platform::samba
