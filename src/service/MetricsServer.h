#pragma once
// GET /metrics over HTTP, on threads of its own: the poll publishes its
// figures' text once per poll (a pointer swapped under a lock), and a
// scrape copies the latest; so slow or many clients never hold the poll up,
// and the poll never waits for a client.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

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

class MetricsServer {
public:
    explicit MetricsServer(const MetricsBoard& board);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and starts serving; false with why when the address cannot be
    // bound. Bound() tells "host:port" as taken.
    bool Start(const MetricsAddress& address, std::string& why);
    std::string Bound() const { return bound_; }
    void Stop();

private:
    const MetricsBoard& board_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    std::string bound_;
};

}  // namespace vardolin::service
