#pragma once
// Ending the sessions of one client computer with smbcontrol: which sessions
// a row's computer text stands for, the messages that end those and no
// others, and the look afterwards that they are gone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/SambaStatus.h"

namespace vardolin::platform::samba {

// The canonical text of an IPv4 or IPv6 address, or nullopt for a name.
std::optional<std::string> CanonicalAddress(const std::string& text);

// The address the session's connection really comes from, read from its
// hostname field ("ipv4:127.0.0.1:33926", "ipv6:::1:445"); nullopt when the
// field holds none.
std::optional<std::string> PeerAddress(const Session& s);
// The port of that connection; 0 when the field holds none.
std::uint16_t PeerPort(const Session& s);

// The computer text a session is shown, logged and kicked by. The client
// names itself (remote_machine), and over NetBIOS it may choose any name,
// one that reads as another computer's address too: a name that reads as an
// address stands for nothing but the session's real peer address, so such a
// session is shown by that. A real name is shown as given (its address goes
// beside it); without a known peer the text stays as the server gave it.
std::string ShownComputer(const Session& s);

// One session as every snapshot names it.
struct SessionKey {
    ServerId server;
    std::string sessionId;
    friend bool operator==(const SessionKey&, const SessionKey&) = default;
};

struct KickPlan {
    // kill-client-ip ADDRESS to smbd for each: sessions shown by the
    // address their connection really comes from.
    std::vector<std::string> addresses;
    // shutdown to each of these smbd processes: sessions shown by a name,
    // or by an address whose connection the server cannot place.
    std::vector<std::uint64_t> pids;
    // The sessions the kick is for, looked for again after it.
    std::vector<SessionKey> sessions;
    bool Empty() const { return sessions.empty(); }
};

// The sessions of the client computer text (a row's Computer cell): those
// whose ShownComputer is that text (ignoring case, or the same address when
// the text is one). A session shown by its real peer address is ended by
// kill-client-ip of that address, which also ends the address's other
// sessions: they belong to the same computer. A session shown by a name is
// ended through its own smbd process. So a client that calls itself
// "10.0.0.5" over NetBIOS from elsewhere is shown, and ended, by where it
// really comes from, and the real 10.0.0.5 stays. When no session carries
// the text and it is not an address, addressesOf gives the addresses it
// stands for (the grid shows a resolved host name for an address). The main
// smbd process never gets a shutdown.
KickPlan PlanKick(const Snapshot& snap, const std::string& client, std::uint64_t mainPid,
                  const std::function<std::vector<std::string>(const std::string&)>& addressesOf);

// How many of the plan's sessions snap still holds.
std::size_t StillConnected(const KickPlan& plan, const Snapshot& snap);

// The outside world a kick acts on, so that the order of its steps can be
// tried without a server.
struct KickSteps {
    // Whether pid is still an smbd that serves a client (a pid in a snapshot
    // may since have ended or been reused).
    std::function<bool(std::uint64_t pid)> servesAClient;
    // One smbcontrol message (its arguments after the tool and the
    // configuration); a result code, and on failure why.
    std::function<std::uint32_t(const std::vector<std::string>& message, std::string& why)> send;
    // A fresh snapshot; a result code, and on failure why.
    std::function<std::uint32_t(Snapshot& snap, std::string& why)> reread;
    std::function<std::int64_t()> nowMs;  // a monotonic clock
    std::function<void(int ms)> sleepMs;
};

// How long a kick waits for its sessions to go: smbd ends a client within a
// tenth of a second of the message, but a busy server answers smbstatus
// slowly.
constexpr int kKickWaitMs = 5000;
constexpr int kKickRecheckMs = 100;
constexpr int kKickMaxChecks = 50;

// Sends the plan's messages and then rereads the server until the plan's
// sessions are gone, at most kKickMaxChecks times and kKickWaitMs long.
// 0 when they are gone; 2312 for an empty plan, or when every process to
// end had already ended by itself; the code of a failed step with its
// reason; ERROR_CAN_NOT_COMPLETE when sessions are still connected.
std::uint32_t CarryOutKick(const KickPlan& plan, const KickSteps& steps, std::string& why);

}  // namespace vardolin::platform::samba
