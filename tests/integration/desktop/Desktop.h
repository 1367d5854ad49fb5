#pragma once
// A real desktop for the end-to-end tests: Xvfb on a display number of its
// own, openbox on it, and Vardolin started with settings of the test's
// own. The whole test program runs in a network namespace of its own (see
// Main.cpp), so the only TCP connections Vardolin sees are the test's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Child.h"

namespace desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool InOwnNetworkNamespace();  // set by main()

inline std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Polls until pred holds or `bound` has passed, whatever the machine's
// speed: for a state the program reaches by itself, given time enough for a
// loaded machine (a wait that passes returns as soon as the state is there).
inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound = 60s,
                    std::chrono::milliseconds pause = 100ms)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(pause);
    }
}

// Polls until pred holds, at most count times with a pause between.
inline bool Eventually(const std::function<bool()>& pred, int count = 50, std::chrono::milliseconds pause = 100ms)
{
    for (int i = 0; i < count; ++i) {
        if (pred())
            return true;
        std::this_thread::sleep_for(pause);
    }
    return false;
}

// Children of the desktop tests add to the environment, append their output
// and die with the test.
class Child : public vardolin::testsupport::Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& output)
        : vardolin::testsupport::Child(argv, output, {env, true, true})
    {
    }
};

// Runs a tool to its end; its standard output, "" when it failed.
inline std::string Capture(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                           const fs::path& scratch, int* exitCode = nullptr)
{
    const fs::path out = scratch / "capture.out";
    std::error_code ec;
    fs::remove(out, ec);
    Child c(argv, env, out);
    c.CloseInput();
    if (!c.WaitExit(20000ms)) {
        c.Stop();
        return {};
    }
    if (exitCode)
        *exitCode = c.ExitCode();
    return ReadAll(out);
}

inline std::uint16_t LocalPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

inline sockaddr_in V4(const char* addr, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, addr, &a.sin_addr);
    return a;
}

// A listener on 127.0.0.1 and the connections made to it, each from a
// loopback address of the test's choice.
class Loopback {
public:
    Loopback()
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = V4("127.0.0.1", 0);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 16);
        port_ = LocalPort(listener_);
    }
    ~Loopback()
    {
        for (int fd : fds_)
            close(fd);
        close(listener_);
    }
    // A client bound to `from` connected to the listener; the client's fd.
    int Connect(const char* from)
    {
        const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src = V4(from, 0);
        bind(c, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst = V4("127.0.0.1", port_);
        if (connect(c, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
            close(c);
            return -1;
        }
        const int s = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        fds_.push_back(c);
        fds_.push_back(s);
        return c;
    }
    // Ends the connection whose client is fd: both of its ends close.
    void Close(int client)
    {
        for (std::size_t i = 0; i + 1 < fds_.size(); i += 2)
            if (fds_[i] == client) {
                close(fds_[i]);
                close(fds_[i + 1]);
                fds_.erase(fds_.begin() + std::ptrdiff_t(i), fds_.begin() + std::ptrdiff_t(i + 2));
                return;
            }
    }
    // True when the connection of fd was reset or closed by the other end
    // within the limit.
    static bool EndedByPeer(int fd, std::chrono::milliseconds limit)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(limit.count())) <= 0)
            return false;
        char b;
        const ssize_t n = recv(fd, &b, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fds_;
};

}  // namespace desktop
