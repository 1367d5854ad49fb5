/*
 * Answers line-by-line requests of local clients from one event loop. Accept registers a client,
 * Receive gathers its bytes, Serve cuts them into lines, Handle acts on each, and Answer queues
 * the reply that Flush writes. Readings and kicks run on two job threads, which post their results
 * back to the loop, so the client table is touched on the loop's thread alone. Clients are passed
 * around by id and looked up again, because any Answer may drop its client. While a client has
 * unsent answers, no further request of it is read or served.
 */
#include "service/ServiceServer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "engine/SessionTable.h"

namespace vardolin::service {

using namespace platform;

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kRestMs = 100;
}  // namespace

// The reading thread needs room for one job only, since StartReading has one under way at a time.
// Kicks may queue up to maxQueuedActions; Act answers "busy" beyond that.
ServiceServer::ServiceServer(ReadingBroker& broker, TcpTable& tcp, AccessRule accessOf, ServerLimits limits,
                             QObject* parent)
    : QObject(parent), broker_(broker), tcp_(tcp), accessOf_(std::move(accessOf)), limits_(limits),
      readings_(std::make_unique<JobThread>(1)), actions_(std::make_unique<JobThread>(limits.maxQueuedActions))
{
}

ServiceServer::~ServiceServer()
{
    // The job threads first: what they post back is dropped with this object.
    readings_.reset();
    actions_.reset();
    // The notifiers are destroyed before the descriptor closes, so that none still watches a
    // number the system may give out again.
    for (auto& [id, c] : clients_) {
        c.reading.reset();
        c.writing.reset();
        CloseDescriptor(c.fd);
    }
    listening_.reset();
    CloseDescriptor(listenFd_);
}

// Takes a socket that already listens, made by RunService or handed over by systemd. From here on
// the descriptor belongs to this object, and the destructor closes it.
bool ServiceServer::Listen(int fd, std::string& why)
{
    if (fd < 0) {
        why = "no socket";
        return false;
    }
    MakeNonBlocking(fd);
    listenFd_ = fd;
    listening_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(listening_.get(), &QSocketNotifier::activated, this, &ServiceServer::Accept);
    // Looks four times per stall limit, but no more often than every 10 ms and no less often than
    // every second: a limit of 2 s gives 500 ms, one of 20 s gives 1 s. A stalled client may thus
    // outlive the limit by about one interval.
    stallCheck_.setInterval(
        std::clamp(limits_.stallLimit / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)));
    connect(&stallCheck_, &QTimer::timeout, this, &ServiceServer::CloseStalled);
    stallCheck_.start();
    return true;
}

void ServiceServer::Accept()
{
    // A bounded number per wake-up, so that a flood of connections cannot
    // keep the loop from the clients already there.
    for (int n = 0; n < 64; ++n) {
        const int fd = AcceptConnection(listenFd_);
        if (fd == static_cast<int>(kBroken)) {
            // Out of descriptors: the waiting connection would wake the loop
            // again at once, for ever. Listening rests a moment; the clients
            // already connected are served meanwhile.
            listening_->setEnabled(false);
            QTimer::singleShot(kRestMs, this, [this] {
                if (listening_)
                    listening_->setEnabled(true);
            });
            return;
        }
        if (fd < 0)
            return;
        // Both the per-user limit and the access right hang on who the peer is, so a connection
        // whose user cannot be told is closed without an answer.
        const auto peer = PeerOf(fd);
        if (!peer) {
            CloseDescriptor(fd);
            continue;
        }
        std::string refusal;
        if (clients_.size() >= limits_.maxConnections)
            refusal = "the service has as many connections as it takes";
        else if (perUser_[peer->uid] >= limits_.maxPerUser)
            refusal = "this user has as many connections as one user may";
        if (!refusal.empty()) {
            // No Client exists yet to queue this answer in, so it is written once, directly, and
            // the connection closes however much of it was taken.
            const std::string line = ErrorAnswer(std::nullopt, "too-many-connections", refusal);
            WriteSome(fd, line.data(), line.size());
            CloseDescriptor(fd);
            continue;
        }
        // Clients go by a running number and not by descriptor: the system reuses descriptors, and
        // a late result from a job thread could otherwise reach a stranger.
        const std::uint64_t id = nextId_++;
        Client& c = clients_[id];
        c.fd = fd;
        c.peer = *peer;
        // The right is asked for once, here, and the requests of this connection are judged by the
        // stored value.
        c.access = accessOf_(*peer);
        ++perUser_[peer->uid];
        c.reading = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        c.writing = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        // A socket with room counts as writable all the time, so this notifier would wake the loop
        // without end. Flush turns it on only while something is unsent.
        c.writing->setEnabled(false);
        connect(c.reading.get(), &QSocketNotifier::activated, this, [this, id] { Receive(id); });
        connect(c.writing.get(), &QSocketNotifier::activated, this, [this, id] { Flush(id); });
    }
}

// Unsent answers are taken off the totals and the user's connection count goes down before the
// entry is erased. References and iterators to this client are invalid afterwards, so callers
// return or look the id up again. An unknown id does nothing.
void ServiceServer::Drop(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    Unsent(c, -static_cast<std::int64_t>(c.out.size()));
    if (--perUser_[c.peer.uid] <= 0)
        perUser_.erase(c.peer.uid);
    // The notifiers go before their descriptor closes.
    c.reading->setEnabled(false);
    c.writing->setEnabled(false);
    // Drop can run inside a signal of one of these notifiers, as when Receive finds the connection
    // broken. Deleting the sender there would pull it from under its own call, so it is left to
    // the loop.
    c.reading.release()->deleteLater();
    c.writing.release()->deleteLater();
    CloseDescriptor(c.fd);
    clients_.erase(it);
}

// Every change of a client's out must be matched by a call here, or the limits in Answer drift. A
// user's entry goes when it reaches 0, so the map holds only users with unsent answers.
void ServiceServer::Unsent(const Client& c, std::int64_t change)
{
    unsentTotal_ += change;
    auto& ofUser = unsentOfUser_[c.peer.uid];
    ofUser += change;
    if (ofUser <= 0)
        unsentOfUser_.erase(c.peer.uid);
}

// A peer that has ended its sending side still gets the answers to requests in flight; it is
// dropped once none is left and nothing is unsent.
void ServiceServer::CloseWhenDone(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    if (c.out.empty() && (c.closing || (c.peerDone && c.inFlight == 0)))
        Drop(id);
}

void ServiceServer::Receive(std::uint64_t id)
{
    auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    // Never more than one request's worth and its line end held: what
    // does not fit is left in the kernel, which then stops the sender.
    char chunk[kReadChunk];
    // With 100 bytes missing to the limit, room is 102: the rest of the request and "\r\n". The
    // inner min keeps room at 1 or more, since a read of 0 bytes would look like the peer's end
    // below.
    const std::size_t room = std::min(sizeof chunk, kMaxRequestBytes + 2 - std::min(c.in.size(), kMaxRequestBytes + 1));
    const long n = ReadSome(c.fd, chunk, room);
    if (n == kNothingNow)
        return;
    if (n == kBroken) {
        Drop(id);
        return;
    }
    // The end of the stream stays readable for ever, so the notifier is switched off or it would
    // fire again and again.
    if (n == 0) {
        c.peerDone = true;
        c.reading->setEnabled(false);
        CloseWhenDone(id);
        return;
    }
    if (c.closing)
        return;
    c.in.append(chunk, static_cast<std::size_t>(n));
    Serve(id);
}

void ServiceServer::Refuse(std::uint64_t id, Client& c)
{
    // Refused at once, whether its line has ended or not, and the
    // connection closes: nothing after it can be told from the rest.
    std::string().swap(c.in);
    // Set before Answer, whose Flush can lead back into Serve: a closing client has no further
    // line served.
    c.closing = true;
    c.reading->setEnabled(false);
    Answer(id, ErrorAnswer(std::nullopt, "too-large", "a request may have at most 65536 bytes"), false);
    CloseWhenDone(id);
}

// Serves the complete lines held, in order, until none is left, the client is closing, or an
// answer could not be written in full. In the last case Flush calls here again once the answer is
// out.
void ServiceServer::Serve(std::uint64_t id)
{
    auto it = clients_.find(id);
    if (it == clients_.end() || it->second.serving)
        return;
    // Handle may answer at once, and Flush would then call Serve again while start is known only
    // to this call: the nested one would begin at 0 and serve the same line twice. The flag keeps
    // it out.
    it->second.serving = true;
    std::size_t start = 0;
    for (;;) {
        Client& c = it->second;
        if (c.closing || !c.out.empty())
            break;
        const std::size_t nl = c.in.find('\n', start);
        const std::size_t length = (nl == std::string::npos ? c.in.size() : nl) - start;
        std::string_view line(c.in.data() + start, length);
        if (!line.empty() && line.back() == '\r' && nl != std::string::npos)
            line.remove_suffix(1);
        // The unfinished rest of the buffer is measured too, so an endless line is refused without
        // waiting for its newline.
        if (line.size() > kMaxRequestBytes) {
            c.serving = false;
            Refuse(id, c);
            return;
        }
        if (nl == std::string::npos)
            break;
        start = nl + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        // Only requests waiting for a job thread add up here, since one answered at once is
        // counted off before the next line. The refused line was never counted, hence false.
        if (c.inFlight >= limits_.maxInFlight) {
            Answer(id, ErrorAnswer(std::nullopt, "busy", "too many requests of this connection are unanswered"), false);
        } else {
            ++c.inFlight;
            // line points into c.in, which therefore must not change before Handle returns; the
            // served part is cut off after the loop.
            Handle(id, c, line);
        }
        // An answer may have dropped the connection.
        it = clients_.find(id);
        if (it == clients_.end())
            return;
    }
    Client& c = it->second;
    c.serving = false;
    if (c.closing)
        return;
    // With "ab\ncd" held, "ab" is served and start is 3; "cd" has no newline yet and stays for the
    // next Receive.
    c.in.erase(0, start);
    // Swapping with an empty string gives the memory back, which clear() need not do; otherwise
    // each idle client could keep the room of its largest request.
    if (c.in.empty() && c.in.capacity() > 4096)
        std::string().swap(c.in);
    // The next requests are read once the waiting answers are taken.
    c.reading->setEnabled(!c.peerDone && c.out.empty());
    CloseWhenDone(id);
}

void ServiceServer::Flush(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    while (!c.out.empty()) {
        const long n = WriteSome(c.fd, c.out.data(), c.out.size());
        if (n == kBroken) {
            Drop(id);
            return;
        }
        if (n == 0)
            break;
        c.out.erase(0, static_cast<std::size_t>(n));
        Unsent(c, -n);
        // Counts from the last bytes taken, not from when the answer was made, so a slow client
        // that keeps reading is not taken for a stalled one.
        c.lastTaken = std::chrono::steady_clock::now();
    }
    c.writing->setEnabled(!c.out.empty());
    if (!c.out.empty())
        return;
    if (c.out.capacity() > 64 * 1024)
        std::string().swap(c.out);
    // Answers all out: the requests read meanwhile, and then the socket again.
    if (!c.serving)
        Serve(id);
    else
        CloseWhenDone(id);
}

// finishesRequest is true for a request Serve has counted and false for a refusal it did not
// count. An answer for a client that has left is thrown away. The client may be gone when this
// returns.
void ServiceServer::Answer(std::uint64_t id, const std::string& line, bool finishesRequest)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    // Counted off before Flush, which may end in CloseWhenDone: a peer that is done sending is
    // dropped only at 0.
    if (finishesRequest && c.inFlight > 0)
        --c.inFlight;
    // A client that asks and never reads would make the service hold its
    // answers without end; so would many of them, of one user or of many.
    const auto size = static_cast<std::int64_t>(line.size());
    const auto ofUser = unsentOfUser_.find(c.peer.uid);
    // The new line is counted in before comparing: with a limit of 1000 and 900 unsent, 100 more
    // bytes still fit and 101 drop the client, with all that was waiting for it.
    if (static_cast<std::int64_t>(c.out.size()) + size > limits_.maxUnsentBytes ||
        (ofUser == unsentOfUser_.end() ? 0 : ofUser->second) + size > limits_.maxUnsentPerUser ||
        unsentTotal_ + size > limits_.maxUnsentTotal) {
        Drop(id);
        return;
    }
    // The stall clock starts only when the queue was empty. Restarting it for each added answer
    // would keep a client alive that takes nothing.
    if (c.out.empty()) {
        c.lastTaken = std::chrono::steady_clock::now();
        c.reading->setEnabled(false);
    }
    c.out += line;
    Unsent(c, size);
    Flush(id);
}

// The ids are gathered first because Drop erases from the map being walked. A client with nothing
// unsent is never closed here, however long it is idle.
void ServiceServer::CloseStalled()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> stalled;
    for (const auto& [id, c] : clients_)
        if (!c.out.empty() && now - c.lastTaken >= limits_.stallLimit)
            stalled.push_back(id);
    for (const std::uint64_t id : stalled)
        Drop(id);
}

namespace {

// Who asked for a kick: the connection's user as the kernel tells it.
void AskedBy(engine::Event& e, const PeerCredentials& peer)
{
    e.byUser = AccountNameOf(peer.uid);
    e.byUid = peer.uid;
}

// The event carries the bare name, \\pc1 becoming pc1, since DescribeKick in RunService compares
// it with the computer names of the session table.
engine::Event SessionKick(const std::string& unc)
{
    engine::Event e;
    e.kind = engine::EventKind::Kicked;
    e.computer = unc.rfind("\\\\", 0) == 0 ? unc.substr(2) : unc;
    e.call = "NetSessionDelNT";
    return e;
}

engine::Event TcpKick(const Connection& c)
{
    engine::Event e;
    e.kind = engine::EventKind::Kicked;
    e.tcp = true;
    const bool v6 = c.family == AddressFamily::IPv6;
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, c.remote.address.data(), text, sizeof text);
    e.computer = e.address = text;
    // A connection's row is known by its ports, remote first: 50000, the separator, 445.
    // DescribeKick looks for exactly this text in the table.
    e.user = std::to_string(c.remote.port) + std::string(engine::kPortSeparator) + std::to_string(c.local.port);
    e.call = v6 ? "setTcp6Entry" : "setTcpEntry";
    return e;
}

}  // namespace

// Each accepted request needs exactly one finishing Answer, or inFlight never comes down. Readings
// get theirs in ReadingDone and kicks in Act. c may be gone after an Answer, so each branch
// returns right behind it.
void ServiceServer::Handle(std::uint64_t id, Client& c, std::string_view line)
{
    auto parsed = ParseRequest(line);
    if (auto* e = std::get_if<RequestError>(&parsed)) {
        Answer(id, ErrorAnswer(e->id, e->error, e->message), true);
        return;
    }
    const Request& r = std::get<Request>(parsed);
    switch (r.op) {
    case Op::Hello: Answer(id, HelloAnswer(r.id, c.access, AccountNameOf(c.peer.uid)), true); return;
    case Op::Reading:
        waiting_.emplace_back(id, r.id);
        StartReading();
        return;
    case Op::SessionDel:
        if (c.access != Access::Full) {
            Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
            return;
        }
        // The lambda holds its own copy of the client name, as the request is gone by the time the
        // action thread runs it.
        Act(id, r.id, SessionKick(r.client), [this, client = r.client](std::string& diag) {
            // The wire names the client as "\\" and its computer text.
            if (client.size() < 3 || client[0] != '\\' || client[1] != '\\')
                return ERROR_INVALID_PARAMETER;
            const platform::Result r = broker_.EndClientSessions(client.substr(2));
            diag = r.detail;
            return r.code;
        });
        return;
    case Op::TcpDel:
    case Op::Tcp6Del:
        if (c.access != Access::Full) {
            Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
            return;
        }
        // The one change of a connection this service makes is closing it.
        if (r.tcpState != kCloseState) {
            Answer(id, CodeAnswer(r.id, ERROR_INVALID_PARAMETER, {}), true);
            return;
        }
        // A window lists connections with a partner; one without (a
        // listener's) is no connection a member may close.
        if (r.connection.remote.Unspecified() || r.connection.remote.port == 0) {
            Answer(id, CodeAnswer(r.id, ERROR_NOT_FOUND, {}), true);
            return;
        }
        Act(id, r.id, TcpKick(r.connection),
            [this, connection = r.connection](std::string&) { return tcp_.Close(connection).code; });
        return;
    case Op::SettingsSave: HandleSettingsSave(id, c, r); return;
    case Op::Grid:
    case Op::Settings:
        Answer(id, view_ ? view_(r, c.access) : ErrorAnswer(r.id, "unsupported", "this service shows no view"), true);
        return;
    }
}

void ServiceServer::HandleSettingsSave(std::uint64_t id, const Client& c, const Request& r)
{
    if (c.access != Access::Full) {
        Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
        return;
    }
    if (!saver_) {
        Answer(id, ErrorAnswer(r.id, "unsupported", "this service saves no settings"), true);
        return;
    }
    // Runs on the loop's thread, unlike a kick: the saver RunService sets pauses the monitor and
    // reloads the settings, and other requests wait until it is done.
    const SaveOutcome done = saver_(*r.values, c.peer.uid);
    Answer(id, CodeAnswer(r.id, done.code, done.diag), true);
}

// Runs act on the action thread and brings its code back to the loop for the answer and the event.
// The asking user is noted first, since the client may have left by then; kickDone is emitted even
// so, and the kick is still recorded. When the queue is full nothing is done and no event is told.
void ServiceServer::Act(std::uint64_t id, std::optional<std::int64_t> requestId, engine::Event kick,
                        std::function<std::uint32_t(std::string&)> act)
{
    const auto it = clients_.find(id);
    if (it != clients_.end())
        AskedBy(kick, it->second.peer);
    const bool queued = actions_->Post([this, id, requestId, kick = std::move(kick), act = std::move(act)]() mutable {
        std::string diag;
        const std::uint32_t rc = act(diag);
        kick.code = long(rc);
        kick.detail = diag;
        QMetaObject::invokeMethod(
            this,
            [this, id, requestId, rc, diag, kick = std::move(kick)] {
                Answer(id, CodeAnswer(requestId, rc, diag), true);
                emit kickDone(kick);
            },
            Qt::QueuedConnection);
    });
    if (!queued)
        Answer(id, ErrorAnswer(requestId, "busy", "the service has as many actions waiting as it takes"), true);
}

// Requests that arrive while a reading is under way start no second one; they stay in waiting_ and
// share its result.
void ServiceServer::StartReading()
{
    if (readingInFlight_)
        return;
    readingInFlight_ = true;
    // Asked here and not in the job, because the rule RunService gives reads the settings, which
    // the loop's thread may reload.
    const auto maxAge = limits_.readingMaxAge ? limits_.readingMaxAge() : std::chrono::milliseconds(0);
    readings_->Post([this, maxAge] {
        auto reading = broker_.Recent(maxAge);
        QMetaObject::invokeMethod(
            this, [this, reading] { ReadingDone(reading); }, Qt::QueuedConnection);
    });
}

void ServiceServer::ReadingDone(const std::shared_ptr<const platform::Reading>& reading)
{
    // The flag and the list are reset before the first answer. Answer can lead through Flush and
    // Serve to a new reading request, which must be able to start its own reading and must not
    // grow the list being walked.
    readingInFlight_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    // The restricted view is made once, however many clients wait for it.
    std::optional<platform::Reading> restricted;
    for (const auto& [id, requestId] : waiting) {
        // A client may have left while the reading ran, or been dropped by an earlier answer of
        // this very loop when it had several requests waiting.
        const auto it = clients_.find(id);
        if (it == clients_.end())
            continue;
        if (it->second.access == Access::Full) {
            Answer(id, ReadingAnswer(requestId, *reading), true);
            continue;
        }
        if (!restricted)
            restricted = RestrictedView(*reading);
        Answer(id, ReadingAnswer(requestId, *restricted), true);
    }
}

}  // namespace vardolin::service
