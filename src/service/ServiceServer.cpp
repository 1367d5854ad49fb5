#include "service/ServiceServer.h"

#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>

#include "engine/SessionTable.h"

namespace vardolin::service {

using namespace platform;

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kRestMs = 100;
}

ServiceServer::ServiceServer(ReadingBroker& broker, IpHelper& ip, AccessRule accessOf, ServerLimits limits,
                             QObject* parent)
    : QObject(parent),
      broker_(broker),
      ip_(ip),
      accessOf_(std::move(accessOf)),
      limits_(limits),
      readings_(std::make_unique<JobThread>(1)),
      actions_(std::make_unique<JobThread>(limits.maxQueuedActions))
{
}

ServiceServer::~ServiceServer()
{
    // The job threads first: what they post back is dropped with this object.
    readings_.reset();
    actions_.reset();
    for (auto& [id, c] : clients_) {
        c.reading.reset();
        c.writing.reset();
        CloseDescriptor(c.fd);
    }
    listening_.reset();
    CloseDescriptor(listenFd_);
}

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
            const std::string line = ErrorAnswer(std::nullopt, "too-many-connections", refusal);
            WriteSome(fd, line.data(), line.size());
            CloseDescriptor(fd);
            continue;
        }
        const std::uint64_t id = nextId_++;
        Client& c = clients_[id];
        c.fd = fd;
        c.peer = *peer;
        c.access = accessOf_(*peer);
        ++perUser_[peer->uid];
        c.reading = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        c.writing = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        c.writing->setEnabled(false);
        connect(c.reading.get(), &QSocketNotifier::activated, this, [this, id] { Receive(id); });
        connect(c.writing.get(), &QSocketNotifier::activated, this, [this, id] { Flush(id); });
    }
}

void ServiceServer::Drop(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    if (--perUser_[c.peer.uid] <= 0)
        perUser_.erase(c.peer.uid);
    // The notifiers go before their descriptor closes.
    c.reading->setEnabled(false);
    c.writing->setEnabled(false);
    c.reading.release()->deleteLater();
    c.writing.release()->deleteLater();
    CloseDescriptor(c.fd);
    clients_.erase(it);
}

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
    char chunk[kReadChunk];
    const long n = ReadSome(c.fd, chunk, sizeof chunk);
    if (n == kNothingNow)
        return;
    if (n == kBroken) {
        Drop(id);
        return;
    }
    if (n == 0) {
        c.peerDone = true;
        c.reading->setEnabled(false);
        CloseWhenDone(id);
        return;
    }
    if (c.closing)
        return;
    c.in.append(chunk, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = c.in.find('\n', start);
        if (nl == std::string::npos)
            break;
        std::string_view line(c.in.data() + start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxRequestBytes)
            break;  // refused below, with the rest of the buffer
        if (line.find_first_not_of(" \t") == std::string_view::npos)
            continue;
        if (c.inFlight >= limits_.maxInFlight) {
            Answer(id, ErrorAnswer(std::nullopt, "busy", "too many requests of this connection are unanswered"),
                   false);
        } else {
            ++c.inFlight;
            Handle(id, c, line);
        }
        // An answer may have dropped the connection.
        it = clients_.find(id);
        if (it == clients_.end() || it->second.closing)
            return;
    }
    c.in.erase(0, start);
    // A line that has passed the limit, ended or not, is refused at once:
    // the service never holds more than one request's worth from anyone.
    if (c.in.size() > kMaxRequestBytes) {
        c.in.clear();
        Answer(id, ErrorAnswer(std::nullopt, "too-large", "a request may have at most 65536 bytes"), false);
        if (clients_.count(id) == 0)
            return;
        c.closing = true;
        c.reading->setEnabled(false);
        CloseWhenDone(id);
    }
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
    }
    c.writing->setEnabled(!c.out.empty());
    CloseWhenDone(id);
}

void ServiceServer::Answer(std::uint64_t id, const std::string& line, bool finishesRequest)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    if (finishesRequest && c.inFlight > 0)
        --c.inFlight;
    // A client that asks and never reads would make the service hold its
    // answers without end.
    if (static_cast<std::int64_t>(c.out.size() + line.size()) > limits_.maxUnsentBytes) {
        Drop(id);
        return;
    }
    c.out += line;
    Flush(id);
}

namespace {

engine::Event SessionKick(const std::string& unc)
{
    engine::Event e;
    e.kind = engine::EventKind::Kicked;
    e.computer = unc.rfind("\\\\", 0) == 0 ? unc.substr(2) : unc;
    e.call = "NetSessionDelNT";
    return e;
}

std::string PortsText(std::uint32_t remote, std::uint32_t local)
{
    // Ports sit in network order in the low 16 bits, as Windows keeps them.
    const auto port = [](std::uint32_t p) { return std::to_string(ntohs(std::uint16_t(p))); };
    return port(remote) + std::string(engine::kPortSeparator) + port(local);
}

engine::Event TcpKick(const MIB_TCPROW& row)
{
    engine::Event e;
    e.kind = engine::EventKind::Kicked;
    e.tcp = true;
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = row.dwRemoteAddr;
    inet_ntop(AF_INET, &a, text, sizeof text);
    e.computer = e.address = text;
    e.user = PortsText(row.dwRemotePort, row.dwLocalPort);
    e.call = "setTcpEntry";
    return e;
}

engine::Event TcpKick(const MIB_TCP6ROW& row)
{
    engine::Event e;
    e.kind = engine::EventKind::Kicked;
    e.tcp = true;
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, row.RemoteAddr.data(), text, sizeof text);
    e.computer = e.address = text;
    e.user = PortsText(row.dwRemotePort, row.dwLocalPort);
    e.call = "setTcp6Entry";
    return e;
}

}  // namespace

void ServiceServer::Handle(std::uint64_t id, Client& c, std::string_view line)
{
    auto parsed = ParseRequest(line);
    if (auto* e = std::get_if<RequestError>(&parsed)) {
        Answer(id, ErrorAnswer(e->id, e->error, e->message), true);
        return;
    }
    const Request& r = std::get<Request>(parsed);
    switch (r.op) {
    case Op::Hello:
        Answer(id, HelloAnswer(r.id, c.access, AccountNameOf(c.peer.uid)), true);
        return;
    case Op::Reading:
        waiting_.emplace_back(id, r.id);
        StartReading();
        return;
    case Op::SessionDel:
        if (c.access != Access::Full) {
            Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
            return;
        }
        Act(id, r.id, SessionKick(r.client), [this, client = r.client](std::string& diag) {
            const std::uint32_t rc = broker_.NetSessionDel(client);
            if (rc != NERR_Success)
                diag = broker_.LastDiagnostic();
            return rc;
        });
        return;
    case Op::TcpDel:
        if (c.access != Access::Full) {
            Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
            return;
        }
        // The one change of a connection this service makes is closing it.
        if (r.row.dwState != MIB_TCP_STATE_DELETE_TCB) {
            Answer(id, CodeAnswer(r.id, ERROR_INVALID_PARAMETER, {}), true);
            return;
        }
        // A window lists connections with a partner; a row without one
        // (a listener's) is no connection a member may close.
        if (r.row.dwRemoteAddr == 0 || (r.row.dwRemotePort & 0xFFFF) == 0) {
            Answer(id, CodeAnswer(r.id, ERROR_NOT_FOUND, {}), true);
            return;
        }
        Act(id, r.id, TcpKick(r.row), [this, row = r.row](std::string&) { return ip_.SetTcpEntry(row); });
        return;
    case Op::Tcp6Del:
        if (c.access != Access::Full) {
            Answer(id, CodeAnswer(r.id, ERROR_ACCESS_DENIED, {}), true);
            return;
        }
        if (r.row6.State != MIB_TCP_STATE_DELETE_TCB) {
            Answer(id, CodeAnswer(r.id, ERROR_INVALID_PARAMETER, {}), true);
            return;
        }
        if (r.row6.RemoteAddr == decltype(r.row6.RemoteAddr){} || (r.row6.dwRemotePort & 0xFFFF) == 0) {
            Answer(id, CodeAnswer(r.id, ERROR_NOT_FOUND, {}), true);
            return;
        }
        Act(id, r.id, TcpKick(r.row6), [this, row = r.row6](std::string&) { return ip_.SetTcp6Entry(row); });
        return;
    }
}

void ServiceServer::Act(std::uint64_t id, std::optional<std::int64_t> requestId, engine::Event kick,
                        std::function<std::uint32_t(std::string&)> act)
{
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

void ServiceServer::StartReading()
{
    if (readingInFlight_)
        return;
    readingInFlight_ = true;
    readings_->Post([this] {
        auto reading = broker_.Fresh();
        QMetaObject::invokeMethod(this, [this, reading] { ReadingDone(reading); }, Qt::QueuedConnection);
    });
}

void ServiceServer::ReadingDone(const std::shared_ptr<const ServerReading>& reading)
{
    readingInFlight_ = false;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    // The restricted view is made once, however many clients wait for it.
    std::optional<ServerReading> restricted;
    for (const auto& [id, requestId] : waiting) {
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
