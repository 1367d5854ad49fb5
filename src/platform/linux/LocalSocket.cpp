#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vardolin::platform {
namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a final zero: Linux gives sun_path 108 bytes, so 107 characters
    // fit and 108 are refused. The zero itself comes from clearing addr above.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Milliseconds left of a limit that began at start.
int Left(std::chrono::steady_clock::time_point start, int timeoutMs)
{
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Of 5000 ms with 1200 spent, 3800 remain. The result is never negative, which poll would take
    // as waiting without end.
    return spent >= timeoutMs ? 0 : timeoutMs - static_cast<int>(spent);
}

bool WaitFor(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up or error also counts as ready, so that the caller's next socket call reports
        // it instead of the wait running out.
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// Whether something answers at path now.
bool Answers(const std::string& path)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket file whose listener is gone refuses the connection, which is how ListenAt tells a
    // leftover from a live service.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    ::close(fd);
    return ok;
}

}  // namespace

// The kernel supplies these values, recorded when the connection was made, so the peer cannot
// claim others in its messages.
std::optional<PeerCredentials> PeerOf(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return PeerCredentials{cred.uid, cred.gid, cred.pid};
}

std::optional<FileOwner> OwnerOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileOwner{st.st_uid, static_cast<std::uint32_t>(st.st_mode)};
}

std::optional<std::uint32_t> UidOf(const std::string& nameOrNumber)
{
    if (nameOrNumber.empty())
        return std::nullopt;
    if (nameOrNumber.find_first_not_of("0123456789") == std::string::npos) {
        if (nameOrNumber.size() > 9)
            return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(nameOrNumber));
    }
    passwd pw{};
    passwd* found = nullptr;
    char buf[4096];
    if (getpwnam_r(nameOrNumber.c_str(), &pw, buf, sizeof buf, &found) != 0 || !found)
        return std::nullopt;
    return found->pw_uid;
}

std::vector<std::uint32_t> GroupsOf(std::uint32_t uid, std::uint32_t gid)
{
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    // An id without an account entry still has the group it was seen with, so that group alone is
    // returned.
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return {gid};
    // A bounded number of tries: the count getgrouplist asks for is only
    // ever larger than the last.
    int n = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        int got = n;
        if (::getgrouplist(found->pw_name, gid, groups.data(), &got) >= 0) {
            std::vector<std::uint32_t> out(groups.begin(), groups.begin() + got);
            return out;
        }
        // When the list is too short, getgrouplist stores the needed count in got: with 100 groups
        // the first try at 64 fails and the second uses 100. A count that does not grow would only
        // repeat the failure.
        if (got <= n)
            break;
        n = got;
    }
    return {gid};
}

std::optional<std::uint32_t> GroupIdOf(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    group gr{};
    group* found = nullptr;
    std::vector<char> buf(65536);
    if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return found->gr_gid;
}

std::string AccountNameOf(std::uint32_t uid)
{
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    // An id without an account is shown as its digits, for example "1000".
    return std::to_string(uid);
}

std::uint32_t EffectiveUid() { return ::geteuid(); }

// Returns a listening descriptor, or -1 with the reason in why. A socket file left by a dead
// service is removed first, because bind fails on a name that exists.
int ListenAt(const std::string& path, std::string& why)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr)) {
        why = "socket path too long or empty: " + path;
        return -1;
    }
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string folder = path.substr(0, slash);
        // Makes only the last folder: for "/run/a/s.sock" that is "/run/a", and "/run" must be
        // there already.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            why = "cannot make " + folder + ": " + std::strerror(errno);
            return -1;
        }
    }
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link counts as not a socket and is left alone.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            why = path + " exists and is not a socket";
            return -1;
        }
        if (Answers(path)) {
            why = "another service answers at " + path;
            return -1;
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Anyone may connect; what each may see is decided per connection. The
    // mode is given at creation, through the umask: a chmod by name
    // afterwards would follow whatever a user put at that name meanwhile.
    // The service sets it up before any thread of its own runs.
    const mode_t umaskBefore = ::umask(0111);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved before the calls that follow can change errno.
    const int bindError = errno;
    ::umask(umaskBefore);
    if (bound != 0) {
        why = "bind " + path + ": " + std::strerror(bindError);
        ::close(fd);
        return -1;
    }
    if (::listen(fd, 128) != 0) {
        why = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        ::unlink(path.c_str());
        return -1;
    }
    return fd;
}

void RemoveSocketFile(const std::string& path)
{
    struct stat st {};
    // Removes nothing but a socket, so another kind of file that has taken the name survives.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(path.c_str());
}

// Takes over listeners under the systemd socket activation protocol, where descriptors start at 3:
// LISTEN_FDS=2 yields 3 and 4. The variables are removed in each case, so child processes do not
// take them as meant for themselves.
std::vector<int> HandedOverSockets()
{
    std::vector<int> fds;
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (pid != nullptr && count != nullptr) {
        char* end = nullptr;
        const long p = std::strtol(pid, &end, 10);
        // LISTEN_PID must name this very process, since the variables may have been inherited from
        // a parent. It is judged before the next strtol overwrites end.
        const bool pidOk = end != pid && *end == '\0' && p == static_cast<long>(::getpid());
        const long n = std::strtol(count, &end, 10);
        if (pidOk && end != count && *end == '\0' && n > 0 && n < 64)
            for (int fd = 3; fd < 3 + n; ++fd) {
                ::fcntl(fd, F_SETFD, FD_CLOEXEC);
                fds.push_back(fd);
            }
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    return fds;
}

void RaiseDescriptorLimit()
{
    rlimit lim{};
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // old limit simply stays.
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

int AcceptConnection(int listenFd)
{
    for (;;) {
        // Accepted sockets do not inherit these flags from the listener on Linux, so they are
        // asked for here.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0)
            return fd;
        // Out of descriptors or memory: the listener itself is intact. Other errors, including
        // having no connection to accept, end in -1 below.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            return static_cast<int>(kBroken);
        if (errno != EINTR)
            return -1;
    }
}

void MakeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Returns the number of bytes, 0 when the peer has closed its side, kNothingNow when no data is
// waiting, or kBroken.
long ReadSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? kNothingNow : kBroken;
    }
}

long WriteSome(int fd, const char* data, std::size_t size)
{
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; without it, SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EINTR)
            continue;
        // A full send buffer reads as 0 bytes taken, so the caller keeps its data and tries again
        // later.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : kBroken;
    }
}

void CloseDescriptor(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

LocalStream::~LocalStream() { Close(); }

void LocalStream::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the stream closed, which makes a second Close harmless. The buffered bytes go too, or
    // they would be read as the start of the next connection's answer.
    fd_ = -1;
    pending_.clear();
}

bool LocalStream::Connect(const std::string& path, int timeoutMs)
{
    Close();
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return false;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return false;
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return true;
    if (errno != EAGAIN && errno != EINPROGRESS) {
        Close();
        return false;
    }
    // A listener whose backlog is full: wait a bounded time for room.
    if (!WaitFor(fd_, POLLOUT, timeoutMs)) {
        Close();
        return false;
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        Close();
        return false;
    }
    return true;
}

// The limit covers the whole message, not each send. An empty message on an open stream succeeds
// at once.
bool LocalStream::SendAll(const std::string& bytes, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && WaitFor(fd_, POLLOUT, Left(start, timeoutMs)))
            continue;
        // Part of the message may already be with the peer, so the stream cannot be used for
        // another one and is closed.
        Close();
        return false;
    }
    return fd_ >= 0;
}

std::optional<std::string> LocalStream::ReadLine(std::size_t maxBytes, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    std::size_t scanned = 0;
    while (fd_ >= 0) {
        const auto nl = pending_.find('\n', scanned);
        if (nl != std::string::npos) {
            // The newline is removed but not returned: from "ab\ncd" the caller gets "ab", and
            // "cd" stays buffered.
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        // What has been searched holds no newline, so the next search starts at the bytes still to
        // come.
        scanned = pending_.size();
        // Tested before each recv, so a line completed by the last read may exceed maxBytes by up
        // to one buffer.
        if (pending_.size() > maxBytes)
            break;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            pending_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            const int left = Left(start, timeoutMs);
            if (left > 0 && WaitFor(fd_, POLLIN, left))
                continue;
        }
        break;
    }
    // Reached on timeout, end of stream, error or too much data without a newline. An unfinished
    // line is discarded with the connection.
    Close();
    return std::nullopt;
}

}  // namespace vardolin::platform
