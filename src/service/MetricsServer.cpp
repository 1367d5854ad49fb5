#include "service/MetricsServer.h"

#include <httplib.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <vector>
#include <charconv>
#include <cstring>
#include <cmath>

#include "service/MetricsText.h"

namespace vardolin::service {

namespace {

// Scrapes are small and quick: a few workers, and a client that dawdles
// is cut off after seconds, not minutes.
constexpr int kWorkers = 4;
constexpr int kTimeoutSeconds = 2;
constexpr std::size_t kRequestsPerConnection = 100;

// httplib's own pool queues every accepted connection, each holding a
// descriptor until a worker reaches it: a client opening thousands of idle
// connections would run the service out of descriptors, and then the poll
// could no longer start smbstatus or open its netlink socket. Here at most
// kWorkers + kMaxQueued connections wait; past that the accepting thread
// serves the connection itself, so it accepts no more until done and the
// rest wait in the kernel's listen queue, holding no descriptor of ours.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool()
    {
        for (int i = 0; i < kWorkers; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> fn) override
    {
        {
            std::unique_lock lock(mutex_);
            if (jobs_.size() < kMaxQueued) {
                jobs_.push_back(std::move(fn));
                lock.unlock();
                ready_.notify_one();
                return;
            }
        }
        fn();
    }

    void shutdown() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

private:
    static constexpr std::size_t kMaxQueued = 16;

    void Work()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;  // stopping, with nothing left to serve
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

bool ParsePort(std::string_view text, int& port)
{
    if (text.empty() || text.size() > 5)
        return false;
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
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
    std::string_view portText;
    if (text.find(':') == std::string::npos) {
        a.host = "127.0.0.1";
        portText = text;
    } else if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return bad("expected [ADDRESS]:PORT");
        a.host = text.substr(1, close - 1);
        portText = std::string_view(text).substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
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

void MetricsBoard::Publish(std::string text, bool readingWorked, SteadyTime at)
{
    auto page = std::make_shared<Page>();
    page->text = std::move(text);
    std::lock_guard lock(mutex_);
    page->everRead = page_->everRead || readingWorked;
    page->lastRead = readingWorked ? at : page_->lastRead;
    page_ = std::move(page);
}

std::string MetricsBoard::Text(SteadyTime now) const
{
    std::shared_ptr<const Page> page;
    {
        std::lock_guard lock(mutex_);
        page = page_;
    }
    const double age = page->everRead ? std::chrono::duration<double>(now - page->lastRead).count() : INFINITY;
    return page->text + ReadingAgeText(age);
}

MetricsServer::MetricsServer(const MetricsBoard& board) : board_(board) {}

MetricsServer::~MetricsServer() { Stop(); }

bool MetricsServer::Start(const MetricsAddress& address, std::string& why)
{
    http_ = std::make_unique<httplib::Server>();
    httplib::Server& s = *http_;
    s.new_task_queue = [] { return new BoundedPool; };
    s.set_read_timeout(kTimeoutSeconds, 0);
    s.set_write_timeout(kTimeoutSeconds, 0);
    s.set_keep_alive_timeout(kTimeoutSeconds);
    s.set_keep_alive_max_count(kRequestsPerConnection);
    s.set_payload_max_length(0);
    const MetricsBoard& board = board_;
    s.Get("/metrics", [&board](const httplib::Request&, httplib::Response& res) {
        res.set_content(board.Text(std::chrono::steady_clock::now()), "text/plain; version=0.0.4; charset=utf-8");
    });
    // Only GET (and HEAD, which HTTP asks of every GET) of /metrics: any
    // other method there is 405, any other path 404.
    const auto notAllowed = [](const httplib::Request&, httplib::Response& res) {
        res.status = 405;
        res.set_header("Allow", "GET, HEAD");
    };
    s.Post("/metrics", notAllowed);
    s.Put("/metrics", notAllowed);
    s.Patch("/metrics", notAllowed);
    s.Delete("/metrics", notAllowed);
    s.Options("/metrics", notAllowed);
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::to_string(res.status) + "\n", "text/plain");
    });

    int port = address.port;
    if (port == 0) {
        port = s.bind_to_any_port(address.host);
        if (port < 0) {
            why = "cannot listen at " + address.host + " on any port";
            return false;
        }
    } else if (!s.bind_to_port(address.host, port)) {
        why = "cannot listen at " + address.host + ":" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    bound_ = (address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host) + ":" +
             std::to_string(port);
    thread_ = std::thread([&s] { s.listen_after_bind(); });
    // A stop before the loop runs would not reach it: wait (boundedly)
    // until it does.
    for (int i = 0; i < 500 && !s.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void MetricsServer::Stop()
{
    if (http_)
        http_->stop();
    if (thread_.joinable())
        thread_.join();
    http_.reset();
}

}  // namespace vardolin::service
