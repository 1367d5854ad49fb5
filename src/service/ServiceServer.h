#pragma once
// The service's side of the socket: takes connections, asks the kernel who
// each one is, reads one request per line and answers each, every request
// checked against the connection's right. Readings of the server and kicks
// run on threads of their own; the event loop only moves lines.
//
// What anyone may make the service hold is bounded: a connection's
// requests are not read while its answers wait for the client to take
// them, a connection that takes none for a while is closed, and the
// answers waiting for one connection, for one user and for everyone are
// capped (the connection whose answer would pass a cap is closed).
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Event.h"
#include "platform/TcpTable.h"
#include "platform/LocalSocket.h"
#include "platform/OwningThread.h"
#include "platform/WorkThread.h"
#include "service/Protocol.h"
#include "service/ReadingBroker.h"

class QSocketNotifier;

namespace vardolin::service {

struct ServerLimits {
    // Requests of one connection not yet answered; more are refused "busy".
    int maxInFlight = 8;
    // Connections at once, and of one user (root too); more are refused at once.
    std::size_t maxConnections = 900;
    int maxPerUser = 64;
    // Answers not yet taken by the client, of one connection, of one user's
    // connections together, and of all; past one the connection is closed.
    // (One full reading of a very large server may take tens of megabytes.)
    std::int64_t maxUnsentBytes = 64LL * 1024 * 1024;
    std::int64_t maxUnsentPerUser = 64LL * 1024 * 1024;
    std::int64_t maxUnsentTotal = 192LL * 1024 * 1024;
    // A connection whose waiting answers the client takes nothing of for
    // this long is closed.
    std::chrono::milliseconds stallLimit{10000};
    // How old the last reading may be and still answer `reading` (the
    // service gives its poll interval); empty or 0: every request reads.
    std::function<std::chrono::milliseconds()> readingMaxAge;
    // Kicks waiting for the one in hand.
    std::size_t maxQueuedActions = 64;
};

// Decides a connection's right from who the kernel says it is.
using AccessRule = std::function<Access(const platform::PeerCredentials&)>;

class ServiceServer : public QObject {
    Q_OBJECT
public:
    ServiceServer(ReadingBroker& broker, platform::TcpTable& tcp, AccessRule accessOf, ServerLimits limits = {},
                  QObject* parent = nullptr);
    ~ServiceServer() override;

    // Serves on a listening socket (made by ListenAt or handed over), which
    // it owns from then on.
    bool Listen(int fd, std::string& why);
    std::size_t Connections() const { return clients_.size(); }

    // Stores a full-access client's settings-save (on this thread) and says
    // how it went; the peer is the client's uid. Without one the request is
    // answered "unsupported".
    using SettingsSaver = std::function<SaveOutcome(const SettingsValues&, std::uint32_t peerUid)>;
    void SetSettingsSaver(SettingsSaver saver) { saver_ = std::move(saver); }
    // Answers the view requests (`grid`, `settings`; service/GridRows.h) on
    // this thread by the connection's right. Without one they are answered
    // "unsupported".
    using ViewSource = std::function<std::string(const Request&, Access)>;
    void SetViewSource(ViewSource source) { view_ = std::move(source); }

signals:
    // A client's kick has its result: what was asked to end (the computer,
    // or a connection's address and ports), the call, its code and the
    // server's words. The time and what the service's table knows of the
    // row are the receiver's to add.
    void kickDone(const vardolin::engine::Event& kick);

private:
    struct Client {
        int fd = -1;
        std::unique_ptr<QSocketNotifier> reading, writing;
        platform::PeerCredentials peer;
        Access access = Access::Restricted;
        // in: what was read and not yet handled (never more than one
        // request's worth and its newline); out: answers not yet written.
        std::string in, out;
        int inFlight = 0;
        // When the client last took some of its answers (or they began to wait).
        std::chrono::steady_clock::time_point lastTaken;
        // Inside Serve: an answer written at once does not start it again.
        bool serving = false;
        // The peer has ended its sending (socat at the end of its input):
        // what it asked is still answered, then the connection closes.
        bool peerDone = false;
        // No more requests are read; the connection closes once its
        // answers are out.
        bool closing = false;
    };

    void Accept();
    void Receive(std::uint64_t id);
    // Handles the whole lines read so far, as long as no answer waits.
    void Serve(std::uint64_t id);
    void Refuse(std::uint64_t id, Client& c);
    void Unsent(const Client& c, std::int64_t change);
    void CloseStalled();
    void Flush(std::uint64_t id);
    void Handle(std::uint64_t id, Client& c, std::string_view line);
    void Answer(std::uint64_t id, const std::string& line, bool finishesRequest);
    void CloseWhenDone(std::uint64_t id);
    void Drop(std::uint64_t id);
    void StartReading();
    void ReadingDone(const std::shared_ptr<const platform::Reading>& reading);
    void HandleSettingsSave(std::uint64_t id, const Client& c, const Request& r);
    void Act(std::uint64_t id, std::optional<std::int64_t> requestId, engine::Event kick,
             std::function<std::uint32_t(std::string&)> act);

    ReadingBroker& broker_;
    platform::TcpTable& tcp_;
    AccessRule accessOf_;
    ServerLimits limits_;
    int listenFd_ = -1;
    std::unique_ptr<QSocketNotifier> listening_;
    std::uint64_t nextId_ = 1;
    std::unordered_map<std::uint64_t, Client> clients_;
    std::unordered_map<std::uint32_t, int> perUser_;
    std::unordered_map<std::uint32_t, std::int64_t> unsentOfUser_;
    std::int64_t unsentTotal_ = 0;
    QTimer stallCheck_{this};
    // Reading requests waiting for the reading in flight.
    std::vector<std::pair<std::uint64_t, std::optional<std::int64_t>>> waiting_;
    bool readingInFlight_ = false;
    // The reading job (one waits at most behind the one in hand) and the
    // kicks; their answers come back queued to this object's thread. Ending
    // finishes the job in hand and drops the rest.
    std::unique_ptr<platform::WorkThread> readings_;
    std::unique_ptr<platform::WorkThread> actions_;
    // The thread whose event loop serves (the first to call a checked
    // member, Listen): the only one that touches the connections.
    [[no_unique_address]] platform::OwningThread owner_;
    SettingsSaver saver_;
    ViewSource view_;
};

}  // namespace vardolin::service
