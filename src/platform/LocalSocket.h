#pragma once
// Unix stream sockets of this machine, as the monitor service and its
// clients use them: the service's listening socket (its own, or one handed
// over by systemd), who is at the other end of a connection, and a blocking
// client connection with time limits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vardolin::platform {

// The kernel's word on the process at the other end of a connection.
struct PeerCredentials {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::int32_t pid = 0;
};
std::optional<PeerCredentials> PeerOf(int fd);

// Who owns a file or folder and its mode bits, as lstat tells (a link is
// not followed); nothing when it cannot be looked at.
struct FileOwner {
    std::uint32_t uid = 0;
    std::uint32_t mode = 0;
};
std::optional<FileOwner> OwnerOf(const std::string& path);
// The uid of an account given by name or number; nothing when none.
std::optional<std::uint32_t> UidOf(const std::string& nameOrNumber);

// Every group of an account: its primary group and the groups that list its
// name (getgrouplist); the gid alone when the uid has no account.
std::vector<std::uint32_t> GroupsOf(std::uint32_t uid, std::uint32_t gid);
// The id of a group by name.
std::optional<std::uint32_t> GroupIdOf(const std::string& name);
// The account name of a uid, or the number as text.
std::string AccountNameOf(std::uint32_t uid);
std::uint32_t EffectiveUid();

// A listening socket at path, world-connectable (every request is checked
// by who asks). A socket file left by a service that ended is replaced only
// once a connect to it was refused; a live one, or anything that is not a
// socket, is left alone and -1 returned with why. The folder is made (0755)
// when missing.
int ListenAt(const std::string& path, std::string& why);
// Removes the socket file at path if it is still a socket.
void RemoveSocketFile(const std::string& path);
// The sockets systemd handed over (LISTEN_PID is this process, LISTEN_FDS
// of them from descriptor 3), taken once: the variables are cleared so that
// no child inherits them.
std::vector<int> HandedOverSockets();
// Raises the soft limit of open descriptors to the hard one: a service with
// many clients must not run out before its own connection limits act.
void RaiseDescriptorLimit();

// The service's side of its connections, all without blocking: the next
// connection waiting on a listening socket (-1 when none, kBroken when this
// process has no descriptor left for it), and moving bytes.
int AcceptConnection(int listenFd);
void MakeNonBlocking(int fd);
// ReadSome: the bytes read (> 0), 0 once the peer has ended its sending,
// kNothingNow when nothing waits, kBroken when the connection failed.
// WriteSome: the bytes written (>= 0), or kBroken.
inline constexpr long kNothingNow = -1;
inline constexpr long kBroken = -2;
long ReadSome(int fd, char* buffer, std::size_t size);
long WriteSome(int fd, const char* data, std::size_t size);
void CloseDescriptor(int fd);

// One client connection. Every wait is bounded; a failure closes it.
class LocalStream {
public:
    LocalStream() = default;
    ~LocalStream();
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    bool Connect(const std::string& path, int timeoutMs);
    bool IsOpen() const { return fd_ >= 0; }
    // The process that serves the connected socket, as the kernel knows it.
    std::optional<PeerCredentials> Peer() const { return fd_ >= 0 ? PeerOf(fd_) : std::nullopt; }
    void Close();
    bool SendAll(const std::string& bytes, int timeoutMs);
    // The next line without its '\n'; nothing when the peer closed, the
    // line passes maxBytes, or no whole line came in time.
    std::optional<std::string> ReadLine(std::size_t maxBytes, int timeoutMs);

private:
    int fd_ = -1;
    std::string pending_;
};

}  // namespace vardolin::platform
