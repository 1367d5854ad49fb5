// The reading half of a poll (on the poll thread) and its taking (on the
// poller's thread): the server's sessions and the TCP rows as a fresh table,
// the parts that could not be read kept from the live one, the counts.
#include "engine/Poller.h"

#include <algorithm>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include <QMetaMethod>
#include <QString>

#include "config/ExceptionList.h"
#include "config/Settings.h"
#include "engine/Duration.h"
#include "engine/FailedReading.h"
#include "engine/PollThread.h"
#include "engine/PollTimer.h"
#include "engine/Resolve.h"
#include "engine/SessionKick.h"
#include "engine/TcpKick.h"
#include "engine/TcpWatch.h"
#include "log/Log.h"
#include "log/LogFormat.h"
#include "platform/Clock.h"
#include "platform/AddressText.h"
#include "platform/Dialogs.h"
#include "platform/SambaServer.h"
#include "platform/Win32Errors.h"
#include "res/EngineTexts.h"
#include "res/Texts.h"

namespace vardolin::engine {

using namespace platform;

// ---------------------------------------------------------------- the poll

namespace {

// Counts are summed in 64 bits and held at the top of 32 bits: a busy server
// with TCP/IP watching may pass 65535, and a count must never wrap to a small
// number.
std::uint32_t Saturate(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

}  // namespace

namespace {

// The real peer of the session just added, beside a computer text that is
// not that address.
void KeepPeer(SessionTable& t, const std::string& computer, const std::string& peer)
{
    if (!peer.empty() && peer != computer)
        t.SetPeerAddress(t.Count - 1, peer);
}

}  // namespace

// The sessions of a full reading, or of a restricted one once the full one
// was refused (for the rest of the run: the right does not come back by
// itself). Touches nothing of the poller: what it learns goes into the
// reading.
void Poller::ReadServerSessions(const PollInputs& in, PollReading& r) const
{
    SambaServer& server = *services_.samba;
    r.level10Fallback = in.level10Fallback;
    // One reading of the server per poll: the sessions and the open files of
    // this tick both answer from it.
    auto reading = std::make_shared<Reading>(
        server.Read(r.level10Fallback ? ReadingLevel::Restricted : ReadingLevel::Full));
    if (!r.level10Fallback && reading->result.code == ERROR_ACCESS_DENIED) {
        *reading = server.Read(ReadingLevel::Restricted);
        r.level10Fallback = true;
    }
    r.enumResult = reading->result.code;

    SessionTable& fresh = *r.fresh;
    if (!reading->result.ok()) {
        services_.logError("NetSessionEnumNT", static_cast<long>(reading->result.code), reading->result.detail);
    } else {
        // A restricted reading says nothing of what the sessions have open.
        const bool counted = !r.level10Fallback;
        for (const Session& s : reading->sessions) {
            const std::uint32_t seconds = SecondsConnected(*reading, s);
            const std::uint32_t opens = counted ? s.openCount : 0;
            fresh.AddRow(s.shownName, s.user, FormatDuration(seconds), opens, 1, 0);
            // The server tells how long each session has been connected; its
            // stay is measured on from there on the monotonic clock.
            const int row = fresh.Count - 1;
            fresh.SetStayStart(row, fresh.ReadAt(row) - std::int64_t(seconds) * 1000);
            KeepPeer(fresh, s.shownName, s.peerAddress);
            r.opens += opens;
        }
        r.sessions += reading->sessions.size();
    }
    r.server = std::move(reading);
}

void Poller::SetCounts(std::uint32_t sessions, std::uint32_t opens)
{
    sessionCount_ = sessions;
    openCount_ = opens;
    emit countsChanged(sessions, opens);
}

PollInputs Poller::Inputs() const
{
    const config::ProgramSettings& settings = *services_.settings;
    // Copied here, on the poller's thread: the reading may run elsewhere
    // while the window edits the port table or the settings.
    TcpReadInputs tcp;
    if (settings.WatchTcpIp) {
        tcp = TcpReadInputs::Now();
        tcp.processes = processNames_;  // the process column is shown with the TCP rows
    }
    PollInputs in{restricted_, settings.WatchTcpIp, settings.ResolveHost, std::move(tcp), {}};
    for (const auto& entry : config::ExceptionTable().Rows())
        if (entry.size() > config::rcAddress && !entry[config::rcAddress].empty())
            in.friendEntries.push_back(entry);
    return in;
}

PollReading Poller::ReadPoll(const PollInputs& in) const
{
    PollReading r;
    // Whatever the reading's parts would log is kept for the window's
    // thread, which writes it when it applies the reading.
    log::LineCapture capture(r.lines);
    r.fresh = std::make_unique<SessionTable>();
    // The TCP table is dumped while the server is read: the server's answer
    // comes from a child program, and the two waits need not add up.
    std::future<void> tcp;
    if (in.watchTcpIp)
        tcp = tcpDump_.Run([this, owners = in.tcp.processes != nullptr] { FetchTcpTable(tcpRead_, owners); });
    ReadServerSessions(in, r);
    if (in.watchTcpIp) {
        tcp.get();
        r.tcpWatched = true;
        r.tcp = AddTcpRows(*r.fresh, tcpRead_, in.tcp);
        r.sessions += static_cast<std::uint64_t>(r.tcp.v4 + r.tcp.v6);
    }
    // A session name that an exception entry gives another address than
    // the session's peer: whether it resolves to the peer is asked here,
    // off the window's thread; the friend test then only reads the answer.
    if (!in.friendEntries.empty()) {
        const int serverRows = r.fresh->Count - (r.tcp.v4 + r.tcp.v6);
        for (int i = 0; i < serverRows; ++i) {
            const std::string& peer = r.fresh->PeerAddress(i);
            const std::string& name = r.fresh->Computers[std::size_t(i)];
            if (!peer.empty() && config::NameNeedsLookup(in.friendEntries, name, peer))
                r.fresh->SetNameResolvesToPeer(i, NameResolvesTo(name, peer));
        }
    }
    if (in.resolveHost) {
        for (int i = 0; i < r.fresh->Count; ++i) {
            auto& c = r.fresh->Computers[static_cast<std::size_t>(i)];
            if (IsAddressText(c)) {
                std::string name = ResolveAddress(c);
                if (name != c) {
                    r.fresh->SetPeerAddress(i, std::exchange(c, std::move(name)));
                    r.fresh->SetResolvedName(i, true);
                }
            }
        }
    }
    return r;
}

std::unique_ptr<SessionTable> Poller::TakeReadingResult(PollReading& r)
{
    log::WriteCaptured(r.lines);
    restricted_ = r.level10Fallback;
    listResult_ = r.enumResult;
    if (r.server)
        latest_ = r.server;
    if (r.enumResult != 0)
        emit pollFailed(r.enumResult);
    const bool keepServer = FailureKeepsWhatWasRead(r.enumResult);
    const bool keep4 = r.tcpWatched && !r.tcp.v4Read, keep6 = r.tcpWatched && !r.tcp.v6Read;
    if (sessions_ && (keepServer || keep4 || keep6))
        KeepUnreadParts(r, keepServer, keep4, keep6);
    SetCounts(Saturate(r.sessions), Saturate(r.opens));
    return std::move(r.fresh);
}

namespace {

enum class RowPart { Server, Tcp4, Tcp6 };
RowPart PartOf(const SessionTable& t, int row)
{
    const platform::Connection* c = t.Connection(row);
    if (c == nullptr)
        return RowPart::Server;
    return c->family == platform::AddressFamily::IPv6 ? RowPart::Tcp6 : RowPart::Tcp4;
}

void CopyRow(SessionTable& to, const SessionTable& from, int i)
{
    const std::size_t k = std::size_t(i);
    to.AddRow(from.Computers[k], from.Users[k], from.Times[k], from.Opens[i], from.Conns[i], from.Keys[i]);
    const int row = to.Count - 1;
    to.SetStayStart(row, from.StayStart(i));
    to.SetReadAt(row, from.ReadAt(i));
    to.SetProcess(row, from.Process(i));
    to.SetLocal6(row, from.Local6(i));
    if (const platform::Connection* c = from.Connection(i))
        to.SetConnection(row, *c);
    to.SetPeerAddress(row, from.PeerAddress(i));
    to.SetNameResolvesToPeer(row, from.NameResolvesToPeer(i));
    to.SetResolvedName(row, from.ResolvedName(i));
}

}  // namespace

// A part of the table that could not be read (the server's sessions, the
// IPv4 or the IPv6 connections) says nothing about who is there: its rows
// stay as the live table has them, with their times, and the parts that
// were read are the fresh ones. The merge then sees no change in the part
// that failed, so nobody leaves or arrives because of it.
void Poller::KeepUnreadParts(PollReading& r, bool server, bool tcp4, bool tcp6) const
{
    const SessionTable& live = *sessions_;
    const SessionTable& fresh = *r.fresh;
    const int tcpStart = fresh.Count - r.tcp.v4 - r.tcp.v6;
    auto kept = std::make_unique<SessionTable>();
    kept->Reserve(std::max(live.Count, fresh.Count));
    std::uint64_t opens = 0;
    for (const RowPart part : {RowPart::Server, RowPart::Tcp4, RowPart::Tcp6}) {
        const bool fromLive = part == RowPart::Server ? server : part == RowPart::Tcp4 ? tcp4 : tcp6;
        if (fromLive) {
            for (int i = 0; i < live.Count; ++i)
                if (PartOf(live, i) == part)
                    CopyRow(*kept, live, i);
        } else {
            const int begin = part == RowPart::Server ? 0 : part == RowPart::Tcp4 ? tcpStart : tcpStart + r.tcp.v4;
            const int end = part == RowPart::Server ? tcpStart
                            : part == RowPart::Tcp4 ? tcpStart + r.tcp.v4
                                                    : fresh.Count;
            for (int i = begin; i < end; ++i)
                CopyRow(*kept, fresh, i);
        }
    }
    for (int i = 0; i < kept->Count; ++i)
        if (PartOf(*kept, i) == RowPart::Server)
            opens += kept->Opens[i];
    r.sessions = std::uint64_t(kept->Count);
    r.opens = opens;
    r.fresh = std::move(kept);
}

std::unique_ptr<SessionTable> Poller::BuildFreshTable()
{
    PollReading r = ReadPoll(Inputs());
    return TakeReadingResult(r);
}

bool Poller::ApplyPoll(PollReading reading)
{
    owner_.Check();
    std::unique_ptr<SessionTable> fresh = TakeReadingResult(reading);
    if (!fresh)
        return false;
    return MergeSessions(std::move(fresh));
}

bool Poller::PollSessions() { return ApplyPoll(ReadPoll(Inputs())); }

}  // namespace vardolin::engine
