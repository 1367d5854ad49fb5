#include "service/ServiceServer.h"

#include <QLocalServer>
#include <QLocalSocket>


namespace vardolin::service {

using namespace platform;

ServiceServer::ServiceServer(ReadingBroker& broker, IpHelper& ip, AccessRule accessOf, ServerLimits limits,
                             QObject* parent)
    : QObject(parent),
      broker_(broker),
      ip_(ip),
      accessOf_(std::move(accessOf)),
      limits_(limits),
      server_(new QLocalServer(this)),
      readings_(std::make_unique<JobThread>(1)),
      actions_(std::make_unique<JobThread>(limits.maxQueuedActions))
{
    connect(server_, &QLocalServer::newConnection, this, &ServiceServer::Accept);
}

ServiceServer::~ServiceServer()
{
    // The job threads first: what they post back is dropped with this object.
    readings_.reset();
    actions_.reset();
}

bool ServiceServer::Listen(int fd, std::string& why)
{
    server_->setMaxPendingConnections(128);
    if (!server_->listen(static_cast<qintptr>(fd))) {
        why = server_->errorString().toStdString();
        return false;
    }
    return true;
}

void ServiceServer::Refuse(QLocalSocket* socket, const std::string& why)
{
    const std::string line = ErrorAnswer(std::nullopt, "too-many-connections", why);
    socket->write(line.data(), static_cast<qint64>(line.size()));
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer();
}

void ServiceServer::Accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const auto peer = PeerOf(static_cast<int>(socket->socketDescriptor()));
        if (!peer) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (clients_.size() >= limits_.maxConnections) {
            Refuse(socket, "the service has as many connections as it takes");
            continue;
        }
        if (perUser_[peer->uid] >= limits_.maxPerUser) {
            Refuse(socket, "this user has as many connections as one user may");
            continue;
        }
        const std::uint64_t id = nextId_++;
        Client& c = clients_[id];
        c.socket = socket;
        c.peer = *peer;
        c.access = accessOf_(*peer);
        ++perUser_[peer->uid];
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { Receive(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { Drop(id); });
        if (socket->bytesAvailable() > 0)
            Receive(id);
    }
}

void ServiceServer::Drop(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    if (--perUser_[it->second.peer.uid] <= 0)
        perUser_.erase(it->second.peer.uid);
    it->second.socket->deleteLater();
    clients_.erase(it);
}

void ServiceServer::Receive(std::uint64_t id)
{
    auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    const QByteArray data = c.socket->readAll();
    if (c.closing)
        return;
    c.buffer.append(data.constData(), static_cast<std::size_t>(data.size()));
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = c.buffer.find('\n', start);
        if (nl == std::string::npos)
            break;
        std::string_view line(c.buffer.data() + start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kMaxRequestBytes) {
            c.buffer.erase(0, start);
            start = 0;
            c.buffer.clear();
            Answer(id, ErrorAnswer(std::nullopt, "too-large", "a request may have at most 65536 bytes"), false);
            c.closing = true;
            c.socket->disconnectFromServer();
            return;
        }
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
    c.buffer.erase(0, start);
    if (c.buffer.size() > kMaxRequestBytes) {
        c.buffer.clear();
        Answer(id, ErrorAnswer(std::nullopt, "too-large", "a request may have at most 65536 bytes"), false);
        c.closing = true;
        c.socket->disconnectFromServer();
    }
}

void ServiceServer::Answer(std::uint64_t id, const std::string& line, bool finishesRequest)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    Client& c = it->second;
    if (finishesRequest && c.inFlight > 0)
        --c.inFlight;
    if (c.socket->state() != QLocalSocket::ConnectedState)
        return;
    c.socket->write(line.data(), static_cast<qint64>(line.size()));
    // A client that asks and never reads would make the service hold its
    // answers without end.
    if (c.socket->bytesToWrite() > limits_.maxUnsentBytes) {
        c.closing = true;
        c.socket->abort();
    }
}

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
        Act(id, r.id, [this, client = r.client](std::string& diag) {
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
        Act(id, r.id, [this, row = r.row](std::string&) { return ip_.SetTcpEntry(row); });
        return;
    }
}

void ServiceServer::Act(std::uint64_t id, std::optional<std::int64_t> requestId,
                        std::function<std::uint32_t(std::string&)> act)
{
    const bool queued = actions_->Post([this, id, requestId, act = std::move(act)] {
        std::string diag;
        const std::uint32_t rc = act(diag);
        QMetaObject::invokeMethod(
            this, [this, id, requestId, rc, diag] { Answer(id, CodeAnswer(requestId, rc, diag), true); },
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
    // Each view is written once, however many clients wait for it.
    std::optional<std::string> fullLine, restrictedLine;
    std::optional<ServerReading> restricted;
    for (const auto& [id, requestId] : waiting) {
        const auto it = clients_.find(id);
        if (it == clients_.end())
            continue;
        const bool full = it->second.access == Access::Full;
        if (requestId) {
            if (full)
                Answer(id, ReadingAnswer(requestId, *reading), true);
            else {
                if (!restricted)
                    restricted = RestrictedView(*reading);
                Answer(id, ReadingAnswer(requestId, *restricted), true);
            }
            continue;
        }
        std::optional<std::string>& line = full ? fullLine : restrictedLine;
        if (!line) {
            if (!full && !restricted)
                restricted = RestrictedView(*reading);
            line = ReadingAnswer(std::nullopt, full ? *reading : *restricted);
        }
        Answer(id, *line, true);
    }
}

}  // namespace vardolin::service
