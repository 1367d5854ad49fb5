#pragma once
// What `smbstatus --json` says about the server at one moment, reduced to
// the facts the server functions report, and the reading of its answer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vardolin::platform::samba {

// One smbd process: its pid and the unique id that tells a reused pid apart.
struct ServerId {
    std::uint64_t pid = 0;
    std::uint64_t uniqueId = 0;
    friend bool operator==(const ServerId&, const ServerId&) = default;
};

struct Session {
    std::string sessionId;
    ServerId server;
    std::int64_t uid = -1;
    std::string username;
    std::string remoteMachine;  // address on port 445, NetBIOS name on 139
    std::string hostname;       // "ipv4:ADDR:PORT"
    std::string dialect;        // "SMB3_11"; "" when not said
    std::string encryption;     // cipher, "" when none ("-") or not said
    std::string signing;        // likewise
    // Earliest connected_at of the session's tree connections (Unix seconds).
    std::optional<std::int64_t> connectedAt;
    std::uint32_t numOpens = 0;
    friend bool operator==(const Session&, const Session&) = default;
};

// One open file or folder. smbstatus's text listing names neither the unique
// id nor the share_file_id, so an open is known by what both listings say:
// its smbd process, path and opening second (the unique id comes from the
// session or tree connection of the same pid).
struct Open {
    std::string path;  // the file's full local path
    ServerId server;
    std::int64_t uid = -1;
    std::int64_t openedAt = 0;  // Unix seconds, 0 when the answer gave none
    std::string username;       // of the session that holds it; may be empty
    std::string sessionId;      // of that session; may be empty
    friend bool operator==(const Open&, const Open&) = default;
};

// A tree connection: which session of which process, and since when.
struct Tcon {
    std::string sessionId;
    ServerId server;
    std::string share;  // the service it connected
    std::optional<std::int64_t> connectedAt;
    friend bool operator==(const Tcon&, const Tcon&) = default;
};

struct Snapshot {
    std::optional<std::int64_t> timestamp;  // Unix seconds of the answer
    // Logged-in sessions by (pid, unique id, session id); opens by (pid,
    // unique id, uid, path, opening second), so a client's files follow one
    // another in the order of its session. smbstatus lists both in the order
    // of its databases, which says nothing and differs between its JSON and
    // text forms.
    std::vector<Session> sessions;
    std::vector<Open> opens;
    // The tree connections of those sessions, by (pid, unique id, session
    // id, share).
    std::vector<Tcon> tcons;
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// One `smbstatus --json` document as it came, before the sessions and opens
// are joined: sessions here still include those logging in.
struct Answer {
    std::optional<std::int64_t> timestamp;
    std::vector<Session> sessions;
    std::vector<Tcon> tcons;
    std::vector<Open> opens;
};

// Reads the standard output of `smbstatus --json`. A missing section counts
// as empty (smbstatus leaves sections out); text that is not JSON, or a
// section or field of the wrong type, gives false with the reason in why.
// Sessions still logging in are left out. Each session gets its open count
// (opens of the same smbd process and uid) and each open its user name.
// Bytes of the answer that are not UTF-8 are read as U+FFFD.
bool ParseStatus(const std::string& json, Snapshot& out, std::string& why);

// The same reading without the joining: any of `--json`, `--json -p`,
// `--json -S`, `--json -L` (the sections it lacks stay empty).
bool ParseAnswer(const std::string& json, Answer& out, std::string& why);

// The snapshot of sessions, their tree connections and opens that may come
// from different runs: logged-in sessions kept, start times and open counts
// joined, user names given to the opens, both lists put in their order.
Snapshot Assemble(std::optional<std::int64_t> timestamp, std::vector<Session> sessions, const std::vector<Tcon>& tcons,
                  std::vector<Open> opens);

// text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ToValidUtf8(const std::string& text);

// An ISO 8601 time as smbstatus writes it ("2026-12-21T23:11:05.793370+00:00"
// or "...+0000"), in Unix seconds. The offset is taken from reference when the
// text's own offset differs from it: smbstatus east of UTC writes a wrong
// offset on connected_at and opened_at while its timestamp is right.
std::optional<std::int64_t> ParseIsoTime(const std::string& text, const std::optional<int>& referenceOffsetMinutes);
std::optional<int> IsoOffsetMinutes(const std::string& text);

// Seconds a session has been connected at the moment now (Unix seconds):
// from its earliest tree connection, else from the start of its smbd process
// as processStart tells (nullopt when unknown), never below zero.
std::uint32_t SecondsConnected(const Session& s, std::int64_t now,
                               const std::function<std::optional<std::int64_t>(std::uint64_t pid)>& processStart);

}  // namespace vardolin::platform::samba
