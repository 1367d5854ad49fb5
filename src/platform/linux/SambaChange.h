#pragma once
// Whether the Samba server's state can have changed since the last reading,
// and the reading answered again while it cannot.
//
// smbd keeps its sessions, tree connections and opens in TDB files in its
// lock directory (smbXsrv_session_global.tdb, smbXsrv_tcon_global.tdb, and
// locking.tdb, whose share modes are the opens smbstatus lists). A
// read-only pass over
// their records costs milliseconds where an smbstatus run costs a process
// start and more: a fingerprint of every record's key and value changes
// whenever anything smbstatus could show changes. A process that dies
// without cleaning up leaves its records unchanged, so the processes of the
// last reading are checked as well.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/SambaReading.h"

namespace vardolin::platform::samba {

// The state files of a lock directory, in the order named above.
std::vector<std::string> StateFiles(const std::string& lockDirectory);

// A fingerprint of the records of files (the sum of a hash of each record,
// so it does not depend on the order of a pass), or nullopt with why when a
// file cannot be read: missing, not a TDB, not root's (or the caller's), or
// writable by others, so that another user could keep it unchanged while the
// server changes. At most maxRecords records in all.
std::optional<std::uint64_t> StateFingerprint(const std::vector<std::string>& files, std::string& why,
                                              std::uint64_t maxRecords = 50'000'000);

// The lock directory of a configuration ("" is Samba's default one) as Samba
// takes it, defaults included (`testparm -s --parameter-name`); empty with
// why when testparm cannot say.
std::string LockDirectory(const std::string& configPath, std::string& why);

// The last full reading, answered again while the signal is unchanged, the
// reading succeeded and less than kFullEvery has passed since it was taken.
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
    };
    explicit SkippedReadings(Parts parts) : parts_(std::move(parts)) {}

    // The reading to answer: the last one again (its time moved to now), or
    // full() taken now. mayRepeat false always takes a full one.
    ReadingResult Read(const std::function<ReadingResult()>& full, bool mayRepeat = true);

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
    std::int64_t lastFullMs_ = 0;
    std::uint64_t skipped_ = 0;
    bool hadSignal_ = false;
    std::string whyNot_ = "no reading yet";
};

}  // namespace vardolin::platform::samba
