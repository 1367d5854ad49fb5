#pragma once
// GET /metrics over HTTP, on threads of its own: the poll publishes its
// figures' text once per poll (a pointer swapped under a lock), and a
// scrape copies the latest; so slow or many clients never hold the poll up,
// and the poll never waits for a client.
//
// The server (libmicrohttpd) is bounded at every edge: a request of at most
// 8 KiB (its headers with it), a few connections per client address and a
// few hundred in all, a small pool of threads, and each request answered or
// its connection closed 2 seconds after it began (an idle kept-alive
// connection 2 seconds after its last answer), however slowly it trickles.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

struct MHD_Daemon;
struct MHD_Connection;

namespace vardolin::service {

// Where --metrics listens: "9475" (loopback), "ADDRESS:PORT", "[IPv6]:PORT".
struct MetricsAddress {
    std::string host;  // without brackets
    int port = 0;      // 0: any free port (the one taken is told)
};
// False with why for anything else (a port past 65535, a missing one, an
// IPv6 address without brackets).
bool ParseMetricsAddress(const std::string& text, MetricsAddress& into, std::string& why);

// The latest poll's text and when its reading last worked.
class MetricsBoard {
public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    void Publish(std::string text, bool readingWorked, SteadyTime at);
    // The whole exposition as of now: the latest text and the reading's age.
    std::string Text(SteadyTime now) const;

private:
    struct Page {
        std::string text;
        bool everRead = false;
        SteadyTime lastRead;
    };
    mutable std::mutex mutex_;
    std::shared_ptr<const Page> page_ = std::make_shared<const Page>();
};

// The bounds of the HTTP side (the defaults are the service's).
struct MetricsLimits {
    std::size_t requestBytes = 8 * 1024;  // the whole request, headers and all
    unsigned perAddress = 8;              // connections from one client address
    unsigned connections = 512;           // connections in all
    unsigned threads = 4;
    std::chrono::milliseconds deadline{2000};
};

class MetricsServer {
public:
    explicit MetricsServer(const MetricsBoard& board, MetricsLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving; false with why when the address cannot be
    // bound. Bound() tells "host:port" as taken.
    bool Start(const MetricsAddress& address, std::string& why);
    std::string Bound() const { return bound_; }
    void Stop();

    // Called by the server's threads (public only for its C callbacks).
    struct Tracked;
    void Began(MHD_Connection* connection, void** context);
    void Answered(MHD_Connection* connection);
    void Ended(void** context);

private:
    // Cuts the connections whose request has passed its deadline: the
    // server sees them end and frees them itself.
    void Watch();

    const MetricsBoard& board_;
    const MetricsLimits limits_;
    MHD_Daemon* daemon_ = nullptr;
    std::string bound_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::unordered_map<Tracked*, std::unique_ptr<Tracked>> open_;
    std::thread watcher_;
};

}  // namespace vardolin::service
