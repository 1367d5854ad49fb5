/*
 * Plans and carries out the disconnection of one client computer. PlanKick matches the client text
 * against a snapshot's sessions and sorts them into addresses and process ids to message, keeping
 * the session keys. CarryOutKick sends those messages through the caller's steps and rereads the
 * server until StillConnected finds none of the keys. The address helpers underneath bring both
 * sides of a comparison to one canonical spelling, so that equal addresses match as plain strings.
 */
#include "platform/linux/SambaKick.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/SambaServer.h"
#include "platform/linux/SambaServer.h"

namespace vardolin::platform::samba {

std::optional<std::string> CanonicalAddress(const std::string& text)
{
    unsigned char buf[16];
    char out[INET6_ADDRSTRLEN] = {};
    // Parsing to bytes and printing them again removes differences in spelling: "0:0:0:0:0:0:0:1"
    // and "::1" both come out as "::1". The 16 bytes of buf fit the larger IPv6 form.
    if (inet_pton(AF_INET, text.c_str(), buf) == 1 && inet_ntop(AF_INET, buf, out, sizeof out))
        return std::string(out);
    if (inet_pton(AF_INET6, text.c_str(), buf) == 1 && inet_ntop(AF_INET6, buf, out, sizeof out))
        return std::string(out);
    return std::nullopt;
}

std::optional<std::string> PeerAddress(const Session& s)
{
    const std::string& h = s.hostname;
    const auto first = h.find(':');
    const auto last = h.rfind(':');
    if (first == std::string::npos || last == first)
        return std::nullopt;
    const std::string family = h.substr(0, first);
    if (family != "ipv4" && family != "ipv6")
        return std::nullopt;
    // The first and last colons bound the address, since an IPv6 address has colons of its own: in
    // "ipv6:::1:445" they are at 4 and 8, which leaves "::1".
    return CanonicalAddress(h.substr(first + 1, last - first - 1));
}

std::uint16_t PeerPort(const Session& s)
{
    // Once PeerAddress succeeds the hostname is known to hold a colon, so the rfind below cannot
    // miss.
    if (!PeerAddress(s))
        return 0;
    const std::string port = s.hostname.substr(s.hostname.rfind(':') + 1);
    // Digits only and at most five of them keep stoul from throwing; a value such as 70000 passes
    // here and is turned into 0 by the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long n = std::stoul(port);
    return n > 65535 ? 0 : static_cast<std::uint16_t>(n);
}

std::string ShownComputer(const Session& s)
{
    if (!CanonicalAddress(s.remoteMachine))
        return s.remoteMachine;
    return PeerAddress(s).value_or(s.remoteMachine);
}

namespace {

template <class T>
void AddOnce(std::vector<T>& v, const T& x)
{
    if (std::find(v.begin(), v.end(), x) == v.end())
        v.push_back(x);
}

}  // namespace

KickPlan PlanKick(const Snapshot& snap, const std::string& client, std::uint64_t mainPid,
                  const std::function<std::vector<std::string>(const std::string&)>& addressesOf)
{
    KickPlan plan;
    if (client.empty())
        return plan;

    // These point into snap.sessions, which must stay unchanged while the plan is built; the plan
    // itself holds copies.
    std::vector<const Session*> chosen;
    const auto choose = [&](const std::function<bool(const Session&)>& of) {
        for (const Session& s : snap.sessions)
            if (of(s))
                chosen.push_back(&s);
    };
    const std::optional<std::string> clientAddress = CanonicalAddress(client);
    choose([&](const Session& s) {
        const std::string shown = ShownComputer(s);
        if (SameName(shown, client))
            return true;
        const auto a = clientAddress ? CanonicalAddress(shown) : std::nullopt;
        return a && *a == *clientAddress;
    });
    // The lookup is a last resort: one direct match is enough to skip it, so a name is not widened
    // to further addresses.
    if (chosen.empty() && !clientAddress && addressesOf) {
        for (const std::string& text : addressesOf(client)) {
            const auto address = CanonicalAddress(text);
            if (!address)
                continue;
            choose([&](const Session& s) {
                const auto a = CanonicalAddress(ShownComputer(s));
                // Two looked-up texts can be the same address, so a session already chosen is not
                // taken twice.
                return a && *a == *address && std::find(chosen.begin(), chosen.end(), &s) == chosen.end();
            });
        }
    }

    // A session is known by its address only when that address is where its
    // connection comes from; kill-client-ip then ends that whole computer.
    for (const Session* s : chosen) {
        const auto shown = CanonicalAddress(ShownComputer(*s));
        const auto peer = PeerAddress(*s);
        if (shown && peer && *shown == *peer)
            AddOnce(plan.addresses, *peer);
    }
    for (const Session* s : chosen) {
        // The key is kept even if no message follows for this session, so the later count covers
        // it too.
        plan.sessions.push_back({s->server, s->sessionId});
        // The addresses must be complete before this loop: a session shown by name whose peer is
        // already listed needs no shutdown, because kill-client-ip ends it as well.
        const auto peer = PeerAddress(*s);
        if (peer && std::find(plan.addresses.begin(), plan.addresses.end(), *peer) != plan.addresses.end())
            continue;  // ended with its address
        if (s->server.pid != 0 && s->server.pid != mainPid)
            AddOnce(plan.pids, s->server.pid);
    }
    return plan;
}

std::size_t StillConnected(const KickPlan& plan, const Snapshot& snap)
{
    std::size_t n = 0;
    // Matching is by server and session id, so a client that reconnects under a new session id is
    // not counted as still connected.
    for (const Session& s : snap.sessions)
        if (std::find(plan.sessions.begin(), plan.sessions.end(), SessionKey{s.server, s.sessionId}) !=
            plan.sessions.end())
            ++n;
    return n;
}

std::uint32_t CarryOutKick(const KickPlan& plan, const KickSteps& steps, std::string& why)
{
    why.clear();
    if (plan.Empty())
        return platform::kClientNotFound;

    std::vector<std::vector<std::string>> messages;
    for (const std::string& a : plan.addresses)
        messages.push_back({"smbd", "kill-client-ip", a});
    // Asked just before sending, because a process id from the snapshot may by now belong to
    // another program.
    for (std::uint64_t pid : plan.pids)
        if (steps.servesAClient(pid))
            messages.push_back({std::to_string(pid), "shutdown"});
    // The first failure ends the kick; messages sent before it are not taken back.
    for (const auto& m : messages)
        if (const std::uint32_t rc = steps.send(m, why); rc != 0u)
            return rc;

    // smbcontrol only hands the message over: whether the client went, only
    // the server's own list tells.
    const std::int64_t deadline = steps.nowMs() + kKickWaitMs;
    // The limits are tested after a reread, so the server is looked at once in any case, and a
    // slow reread can run past the deadline. With quick rereads 50 checks hold 49 pauses of 100
    // ms, about 4.9 seconds.
    std::size_t left = 0;
    for (int check = 1;; ++check) {
        Snapshot after;
        if (const std::uint32_t rc = steps.reread(after, why); rc != 0u)
            return rc;
        left = StillConnected(plan, after);
        if (left == 0) {
            why.clear();
            // With no message sent, the sessions went by themselves, and the caller is told the
            // client was not found instead of a success.
            return messages.empty() ? platform::kClientNotFound : 0u;
        }
        // Nothing sent, nothing will change.
        if (messages.empty() || check >= kKickMaxChecks || steps.nowMs() >= deadline)
            break;
        steps.sleepMs(kKickRecheckMs);
    }
    why = std::to_string(left) + " of " + std::to_string(plan.sessions.size()) +
          (messages.empty() ? " sessions of the client still listed, with no smbd process of their own to end"
                            : " sessions of the client still connected after smbcontrol");
    return ERROR_CAN_NOT_COMPLETE;
}

}  // namespace vardolin::platform::samba
