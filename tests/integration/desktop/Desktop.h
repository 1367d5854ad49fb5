#pragma once
// A real desktop for the end-to-end tests: Xvfb on a display number it picks
// itself, openbox on it, and Vardolin started with settings of the test's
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

extern char** environ;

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

// A child process started with an argument vector and extra environment;
// standard output and error to a file, standard input a pipe. Ended by its
// pid only.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& output)
    {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            if (!env.count(s.substr(0, s.find('='))))
                envText.push_back(s);
        }
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        // Through setpriv, so that a test killed half-way takes its children
        // with it instead of leaving them behind.
        std::vector<std::string> full{"setpriv", "--pdeathsig", "KILL", "--"};
        full.insert(full.end(), argv.begin(), argv.end());
        std::vector<char*> args, envp;
        for (const auto& a : full)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        stdin_ = in[1];
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_ > 0 ? pid_ : lastPid_; }
    bool Running()
    {
        if (pid_ <= 0)
            return false;
        return !WaitExit(0ms);
    }
    void Send(const std::string& text)
    {
        if (stdin_ >= 0)
            (void)!write(stdin_, text.data(), text.size());
    }
    void CloseInput()
    {
        if (stdin_ >= 0)
            close(stdin_);
        stdin_ = -1;
    }
    // True when it has ended (and was reaped) within the limit.
    bool WaitExit(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0)
            return true;
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = st;
                lastPid_ = pid_;
                pid_ = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    // The exit code, or -1 when it did not exit normally.
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    void Signal(int sig)
    {
        if (pid_ > 0)
            kill(pid_, sig);
    }
    void Stop()
    {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!WaitExit(5000ms)) {
                kill(pid_, SIGKILL);
                WaitExit(5000ms);
            }
        }
    }

private:
    pid_t pid_ = -1;
    pid_t lastPid_ = -1;
    int stdin_ = -1;
    int status_ = -1;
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
