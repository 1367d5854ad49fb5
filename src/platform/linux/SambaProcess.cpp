/*
 * Finds an executable on absolute search folders and runs it as a child with captured output. Both
 * lookups end in FindProgramOn; FindProgram only supplies the PATH it copied under
 * EnvironmentLock. RunProcess takes a path already resolved, builds the child's environment under
 * that same lock, drains both output pipes, then reaps the child. One deadline covers draining and
 * reaping, and once a child has started, the return lies behind its waitpid.
 */
#include "platform/linux/SambaProcess.h"

#include "platform/Environment.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace vardolin::platform::samba {
namespace {

std::int64_t MonotonicMs()
{
    // The monotonic clock keeps a change of the system time from stretching or shortening a
    // deadline.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Owns both ends of a pipe. A closed end goes back to -1, so the destructor cannot close a number
// that has since been given to another file.
struct Pipe {
    int fd[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of started programs; the copies dup2 makes on 1
    // and 2 lack the flag and survive.
    bool Open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void CloseRead()
    {
        if (fd[0] >= 0)
            close(fd[0]);
        fd[0] = -1;
    }
    void CloseWrite()
    {
        if (fd[1] >= 0)
            close(fd[1]);
        fd[1] = -1;
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
};

}  // namespace

std::optional<std::string> FindProgramOn(const std::string& name, const std::string& searchPath)
{
    // Root runs these tools: a relative path or PATH entry (an empty entry
    // means the working folder) would run whatever program of that name sits
    // in the folder root happens to be in. Only absolute places count.
    const auto runnable = [](const std::string& full) {
        // Folders can carry execute permission too, hence the regular-file test beside access.
        struct stat st {};
        return stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0;
    };
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string::npos)
        return name[0] == '/' && runnable(name) ? std::optional<std::string>(name) : std::nullopt;
    std::size_t start = 0;
    // For "/usr/bin:/bin" (13 characters) start goes 0, 9, 14, and 14 ends the loop.
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos)
            end = searchPath.size();
        const std::string dir = searchPath.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            const std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
            if (runnable(full))
                return full;
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> FindProgram(const std::string& name)
{
    std::string path;
    {
        // getenv points into the environment itself, so the text is copied before the lock is
        // released.
        std::lock_guard lock(EnvironmentLock());
        const char* value = std::getenv("PATH");
        path = value ? value : kDefaultSearchPath;
    }
    return FindProgramOn(name, path);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, int timeoutMs,
                         std::size_t maxOutputBytes)
{
    ProcessResult r;

    std::vector<std::string> envText;
    std::unique_lock environment(EnvironmentLock());
    for (char** e = environ; e && *e; ++e) {
        // The "=" is part of the comparison: replacing TZ drops "TZ=UTC" but keeps "TZDIR=/x".
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [k, v] : env)
            replaced = replaced || entry.compare(0, k.size() + 1, k + "=") == 0;
        if (!replaced)
            envText.push_back(entry);
    }
    environment.unlock();
    for (const auto& [k, v] : env)
        envText.push_back(k + "=" + v);

    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only now that envText is complete: growing it could move the strings they
    // point into.
    for (const auto& e : envText)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    Pipe out, err;
    if (!out.Open() || !err.Open()) {
        r.spawnError = errno;
        return r;
    }

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err.fd[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held a write end, read would never report end of file and the loop below
    // would run to its deadline.
    out.CloseWrite();
    err.CloseWrite();
    if (rc != 0) {
        r.spawnError = rc;
        return r;
    }
    r.started = true;

    const std::int64_t deadline = MonotonicMs() + timeoutMs;
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    char buf[16384];
    while (open > 0) {
        const std::int64_t left = deadline - MonotonicMs();
        if (left <= 0) {
            r.timedOut = true;
            break;
        }
        const int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP leads to a read as well, which fetches what is still buffered and then
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(got));
                // Checked after appending, so the kept output can pass the limit by up to one
                // buffer; exactly the limit is still allowed.
                if (maxOutputBytes != 0 && r.out.size() + r.err.size() > maxOutputBytes) {
                    r.cutOff = true;
                    open = 0;
                    break;
                }
            } else if (got == 0 || errno != EINTR) {
                // poll skips negative descriptors; the pipe's own copy of the number is closed by
                // its destructor.
                fds[i].fd = -1;
                --open;
            }
        }
    }

    // Output closed is not yet an exit: wait for it within the same limit.
    int status = 0;
    for (;;) {
        if (r.timedOut || r.cutOff) {
            // The child is not yet reaped, so its pid cannot have passed to another process.
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid || (w < 0 && errno != EINTR))
            break;
        if (MonotonicMs() >= deadline) {
            // The next pass takes the kill branch. A child that exited just before the kill still
            // yields its exit status, so timedOut has to be looked at first.
            r.timedOut = true;
            continue;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status))
        r.exitStatus = WEXITSTATUS(status);
    return r;
}

}  // namespace vardolin::platform::samba
