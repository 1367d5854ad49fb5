#pragma once
// The Samba side of the server functions: where the server keeps its pid
// file, whether it runs, how an smbstatus answer becomes result codes and
// records, and stable file ids.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "platform/linux/SambaConfig.h"
#include "platform/linux/SambaStatus.h"

namespace vardolin::platform::samba {

// The server's result codes under the names the reading of smbstatus
// (SambaReading.cpp) gives them.
constexpr std::uint32_t NERR_Success = 0;
constexpr std::uint32_t NERR_InternalError = kServerInternalError;

// The configuration smbstatus and smbcontrol read: VARDOLIN_SMB_CONF when
// set, else "" (the tools' own default).
std::string ConfigFromEnvironment();
constexpr const char* kDefaultConfig = "/etc/samba/smb.conf";
constexpr const char* kDefaultPidDirectory = "/run/samba";

// "pid directory" of the configuration text's [global] part (following
// include lines from disk), or the default when it names none.
std::string PidDirectory(const std::string& configPath);
std::string PidDirectory(const ConfigText& config);
std::string PidDirectoryFromText(const std::string& text, const std::string& configPath, int depth = 0);

enum class SmbdState { Running, NotRunning, Unknown };
// Whether the smbd of a configuration runs, decided by its processes: Running
// (mainPid set) when smbd.pid in pidDir names a live smbd, or else when a
// live smbd process started with that configuration is found (configPath ""
// is the default one); NotRunning when neither; Unknown when no process is
// found and the pid file cannot be read (no rights). An empty pidDir skips
// the pid file.
SmbdState SmbdStatus(const std::string& pidDir, const std::string& configPath, std::uint64_t& mainPid);

// The configuration an smbd command line names (-s FILE, -sFILE,
// --configfile FILE, --configfile=FILE; the last one counts), "" for none.
// cmdline is the arguments each ended by a NUL, as /proc gives them.
std::string ConfigOfCommandLine(const std::string& cmdline);
// The main process of the smbd processes of a configuration ("" is the
// default one) among those procRoot lists, root's or the caller's own: the
// one whose parent is none of them. 0 when none runs.
std::uint64_t FindSmbdOf(const std::string& configPath, const std::string& procRoot = "/proc");

// Whether an answer that reads is also whole: smbstatus begins every JSON
// answer with its timestamp, so text without one (`{}` from a run that died
// half-way, an empty object) is not an answer about the server; why says so.
bool WholeAnswer(const std::optional<std::int64_t>& timestamp, std::string& why);

// The result code of one smbstatus run and, on 0, its snapshot; diag says
// why on failure. Text that is not JSON, or not a whole answer, is 13
// (ERROR_INVALID_DATA).
std::uint32_t ResultOfStatus(int exitStatus, const std::string& out, const std::string& err, bool asRoot,
                             Snapshot& snap, std::string& diag);

// Start of a process in Unix seconds, from /proc; nullopt when unknown.
std::optional<std::int64_t> ProcessStartTime(std::uint64_t pid);

// 32-bit ids for opens that stay the same while an open lives and are never
// shared by two live opens. An open is known by (smbd pid, unique id, uid,
// path, opening second) and, among opens equal in all of these, by its place
// in the list: such opens look the same everywhere they are shown, so which
// of them keeps an id when one closes changes nothing a user can see.
class FileIds {
public:
    // The ids of this moment's opens, in order; opens no longer present are
    // forgotten. Linear in the opens when they come in the snapshot's order
    // (by process, uid, path and opening second), as a snapshot has them;
    // any other order is sorted first. Opens the same as last time cost a
    // comparison each and nothing is rebuilt.
    std::vector<std::uint32_t> Assign(const std::vector<Open>& opens);
    void StartAt(std::uint32_t next) { next_ = next; }  // for tests of the wrap

private:
    struct Known {
        ServerId server;
        std::int64_t uid = -1;
        std::string path;
        std::int64_t openedAt = 0;
        std::uint32_t id = 0;
    };
    // The live opens in the snapshot's order, with their ids.
    std::vector<Known> known_;
    std::unordered_set<std::uint32_t> taken_;  // the ids of known_
    std::uint32_t next_ = 1;
};

using ProcessStart = std::function<std::optional<std::int64_t>(std::uint64_t pid)>;
using AccountName = std::function<std::string(std::int64_t uid)>;

// The program's reading of a snapshot taken at the moment now (Unix seconds,
// the snapshot's own timestamp when it has one). A session connected since
// its earliest tree connection, else since its smbd process started (start;
// now when that is unknown). Open files get their ids from ids, assigned over
// every open, and a user from their session, else the account name of their
// uid; a restricted reading has no files and no open counts, and leaves ids
// alone. The result is 0.
Reading ReadingOf(const Snapshot& snap, ReadingLevel level, FileIds& ids, std::int64_t now, const ProcessStart& start,
                  const AccountName& accountName);

// Case-insensitive comparison of names (Unicode case folding).
bool SameName(const std::string& a, const std::string& b);

}  // namespace vardolin::platform::samba
