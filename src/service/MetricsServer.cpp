/*
 * Serves the text last handed to the board's Publish over HTTP at /metrics, and cuts clients that
 * hold a connection too long. Publish swaps in a finished page; libmicrohttpd's threads call
 * Serve, which asks the board for that page plus its age at the moment of asking. Start opens the
 * socket, then the daemon, then the watcher thread; Stop ends the watcher before the daemon. The
 * daemon's threads and the watcher share the list of open connections, with mutex_ around each
 * use: Began adds an entry, Answered renews its deadline, Watch shuts down the late ones and Ended
 * removes it.
 */
#include "service/MetricsServer.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstring>

#include "service/MetricsText.h"

namespace vardolin::service {

// One open connection as the watcher sees it. The list owns it, and libmicrohttpd keeps its bare
// address as the socket's context, so it must stay at one place in memory until Ended.
struct MetricsServer::Tracked {
    // -1 when the descriptor is not known or the watcher has already shut it down; such an entry
    // is passed over.
    int fd = -1;
    std::chrono::steady_clock::time_point deadline;
};

namespace {

constexpr const char* kExposition = "text/plain; version=0.0.4; charset=utf-8";

// How often the watcher looks for connections past their deadline.
std::chrono::milliseconds WatchTick(std::chrono::milliseconds deadline)
{
    // A twentieth of the deadline, held between 10 and 100 ms: 1000 ms gives 50, 10 s would give
    // 500 and gets 100, 100 ms would give 5 and gets 10.
    return std::clamp(deadline / 20, std::chrono::milliseconds(10), std::chrono::milliseconds(100));
}

bool ParsePort(std::string_view text, int& port)
{
    // Five digits are enough for 65535, and the limit keeps the number well inside an int.
    if (text.empty() || text.size() > 5)
        return false;
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be the number: "80x" stops at the x and is refused, and 99999 parses but
    // is out of range. port is written only on success.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0 || v > 65535)
        return false;
    port = v;
    return true;
}

}  // namespace

bool ParseMetricsAddress(const std::string& text, MetricsAddress& into, std::string& why)
{
    const auto bad = [&](const std::string& what) {
        why = "--metrics " + text + ": " + what;
        return false;
    };
    MetricsAddress a;
    // A view into text, so it may not outlive this call's argument.
    std::string_view portText;
    if (text.find(':') == std::string::npos) {
        a.host = "127.0.0.1";
        portText = text;
    } else if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return bad("expected [ADDRESS]:PORT");
        // For "[::1]:9475" the bracket closes at 4: the host is the 3 characters from 1, "::1",
        // and the port starts at 6.
        a.host = text.substr(1, close - 1);
        portText = std::string_view(text).substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        // A first colon that is not also the last means several of them, and "::1:9475" does not
        // tell where the address ends.
        if (text.find(':') != colon)
            return bad("an IPv6 address goes in brackets, as [::1]:9475");
        a.host = text.substr(0, colon);
        portText = std::string_view(text).substr(colon + 1);
    }
    if (a.host.empty())
        return bad("no address before the port (0.0.0.0 listens on every one)");
    if (!ParsePort(portText, a.port))
        return bad("the port must be a number from 0 to 65535");
    into = a;
    return true;
}

// Builds a new page instead of changing the current one, since a request may still be reading that
// one outside the lock.
void MetricsBoard::Publish(std::string text, bool readingWorked, SteadyTime at)
{
    auto page = std::make_shared<Page>();
    page->text = std::move(text);
    std::lock_guard lock(mutex_);
    page->everRead = page_->everRead || readingWorked;
    // A failed reading still replaces the text but keeps the time of the last good one, so the age
    // served goes on growing.
    page->lastRead = readingWorked ? at : page_->lastRead;
    page_ = std::move(page);
}

// Only the pointer is copied under the lock; the text is put together after it, so a request holds
// up Publish no longer than that.
std::string MetricsBoard::Text(SteadyTime now) const
{
    std::shared_ptr<const Page> page;
    {
        std::lock_guard lock(mutex_);
        page = page_;
    }
    // Measured at each request, not at Publish, so the age rises even when nothing new is
    // published: a reading at 10 s asked for at 12.5 s gives 2.5. Before the first good reading it
    // is infinite.
    const double age = page->everRead ? std::chrono::duration<double>(now - page->lastRead).count() : INFINITY;
    return page->text + ReadingAgeText(age);
}

namespace {

MHD_Result Queue(MHD_Connection* connection, unsigned status, const std::string& body, const char* type,
                 const char* allow = nullptr)
{
    // The body must be copied: callers pass temporaries that are gone before the daemon sends the
    // answer.
    MHD_Response* response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    if (allow != nullptr)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up this function's own reference; a queued response is kept alive by the connection
    // until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// Only GET (and HEAD, which HTTP asks of every GET) of /metrics: any other
// method there is 405, any other path 404. A body is never read: the
// answer goes out at the request's first call and the connection closes.
MHD_Result Serve(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
                 std::size_t*, void**)
{
    const MetricsBoard& board = *static_cast<const MetricsBoard*>(cls);
    // The path is judged before the method, so a POST to another path gets 404, not 405.
    if (std::strcmp(url, "/metrics") != 0)
        return Queue(connection, MHD_HTTP_NOT_FOUND, "404\n", "text/plain");
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return Queue(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "405\n", "text/plain", "GET, HEAD");
    return Queue(connection, MHD_HTTP_OK, board.Text(std::chrono::steady_clock::now()), kExposition);
}

// context is the connection's own slot in libmicrohttpd: Began puts the Tracked there and Ended
// takes it out again.
void Notified(void* cls, MHD_Connection* connection, void** context, MHD_ConnectionNotificationCode code)
{
    auto& server = *static_cast<MetricsServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        server.Began(connection, context);
    else
        server.Ended(context);
}

void Completed(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
{
    static_cast<MetricsServer*>(cls)->Answered(connection);
}

// The server's own complaints (a connection refused at a limit, a request
// too large) are a client's doing, not the service's: they go nowhere.
void Quiet(void*, const char*, va_list) {}

// A listening socket at host:port, or -1 with why.
int ListenSocket(const MetricsAddress& address, std::string& why, bool& ipv6)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is given as digits and needs no service lookup; the host may still be a name, which
    // can resolve to several addresses.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int rc = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        why = "cannot listen at " + address.host + ":" + port + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    int error = 0;
    // The first address that can be bound and listened on wins. When none can, why tells the error
    // of the last one tried.
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        const int on = 1;
        // Lets a restarted service bind its port again while old connections still linger in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a->ai_family == AF_INET6)
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 64) != 0) {
            // Saved before close, which may change errno.
            error = errno;
            close(fd);
            fd = -1;
            continue;
        }
        ipv6 = a->ai_family == AF_INET6;
    }
    freeaddrinfo(found);
    if (fd < 0)
        why = "cannot listen at " + address.host + ":" + port + ": " + std::strerror(error);
    return fd;
}

// Asks the socket itself, because with port 0 the kernel picks the number. -1 when it cannot be
// read.
int PortOf(int fd)
{
    sockaddr_storage a{};
    socklen_t size = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        return -1;
    if (a.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

}  // namespace

// The board is used by reference from the daemon's threads, so it must outlive the server.
MetricsServer::MetricsServer(const MetricsBoard& board, MetricsLimits limits) : board_(board), limits_(limits) {}

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Start(const MetricsAddress& address, std::string& why)
{
    bool ipv6 = false;
    const int fd = ListenSocket(address, why, ipv6);
    if (fd < 0)
        return false;
    const int port = PortOf(fd);
    // The deadline is the watcher's; the server's own timeout (idle
    // seconds, rounded up) only backs it.
    const auto idleSeconds = static_cast<unsigned>((limits_.deadline.count() + 999) / 1000);
    // The socket is already bound, so the port argument is 0 and unused. Serve gets the board as
    // its cls, while Notified and Completed get this server.
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG | (ipv6 ? MHD_USE_IPv6 : 0), 0,
                               nullptr, nullptr, &Serve, const_cast<MetricsBoard*>(&board_), MHD_OPTION_LISTEN_SOCKET,
                               fd, MHD_OPTION_THREAD_POOL_SIZE, limits_.threads, MHD_OPTION_CONNECTION_LIMIT,
                               limits_.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.perAddress,
                               MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.requestBytes, MHD_OPTION_CONNECTION_TIMEOUT,
                               idleSeconds, MHD_OPTION_NOTIFY_CONNECTION, &Notified, this, MHD_OPTION_NOTIFY_COMPLETED,
                               &Completed, this, MHD_OPTION_EXTERNAL_LOGGER, &Quiet, nullptr, MHD_OPTION_END);
    if (daemon_ == nullptr) {
        close(fd);
        why = "cannot start the metrics server at " + address.host + ":" + std::to_string(port);
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Must come before the watcher starts: left true by an earlier Stop, it would end Watch at
        // once.
        stopping_ = false;
    }
    watcher_ = std::thread([this] { Watch(); });
    // An address with a colon is IPv6 and gets its brackets back. The port is the real one: "::1"
    // with port 0 may become "[::1]:41233".
    bound_ = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" +
             std::to_string(port);
    return true;
}

// Does nothing harmful when called twice or without a Start: the thread is joined only if it runs,
// the daemon stopped only if there is one. mutex_ is not held while the daemon stops, because
// Ended needs it for each connection closed then.
void MetricsServer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
    // Closes every connection (telling Ended of each) and the listening socket.
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

// With a deadline of 2000 ms the tick is 100, so the entry falls due at 1900 and the next look, up
// to a tick later, still comes by about 2000.
void MetricsServer::Began(MHD_Connection* connection, void** context)
{
    // Cut at the watcher's last look before the deadline, never after it.
    const auto allowed = limits_.deadline - WatchTick(limits_.deadline);
    auto tracked = std::make_unique<Tracked>();
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        tracked->fd = info->connect_fd;
    tracked->deadline = std::chrono::steady_clock::now() + allowed;
    *context = tracked.get();
    std::lock_guard lock(mutex_);
    // The key is read from the pointer before the map takes ownership, as std::move alone moves
    // nothing until the entry is built.
    open_.emplace(tracked.get(), std::move(tracked));
}

void MetricsServer::Answered(MHD_Connection* connection)
{
    // Finds the entry through the socket's context that Began filled, as this callback is handed
    // only the connection.
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    if (info == nullptr || info->socket_context == nullptr)
        return;
    const auto allowed = limits_.deadline - WatchTick(limits_.deadline);
    std::lock_guard lock(mutex_);
    // The next request on a kept-alive connection has its own time.
    if (const auto it = open_.find(static_cast<Tracked*>(info->socket_context)); it != open_.end())
        it->second->deadline = std::chrono::steady_clock::now() + allowed;
}

void MetricsServer::Ended(void** context)
{
    std::lock_guard lock(mutex_);
    // The server closes the descriptor after this: once it is out of the
    // list, the watcher can no longer touch a number the kernel may reuse.
    open_.erase(static_cast<Tracked*>(*context));
    *context = nullptr;
}

// Holds mutex_ except while waiting, so Ended cannot remove an entry, nor its descriptor be
// closed, in the middle of a shutdown.
void MetricsServer::Watch()
{
    const auto tick = WatchTick(limits_.deadline);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // An early or spurious wake only means one look more; a Stop wakes it at once instead of
        // after a full tick.
        wake_.wait_for(lock, tick);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [key, tracked] : open_)
            if (tracked->fd >= 0 && tracked->deadline <= now) {
                // Both ways shut: the server's next look at it finds it
                // ended, however it was waiting on the client.
                shutdown(tracked->fd, SHUT_RDWR);
                // Marks it as cut, so later looks skip it and a renewed deadline does not bring it
                // back; the entry stays until Ended.
                tracked->fd = -1;
            }
    }
}

}  // namespace vardolin::service
