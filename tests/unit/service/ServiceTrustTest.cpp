// The window trusts a socket as its service only when root (or the named
// service user) serves it from a folder nobody else controls. A socket of
// anyone else's where the service should be gets not even a hello, and the
// window works without it, saying why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "fakes/FakeSambaServer.h"
#include "fakes/FakeTcpTable.h"
#include "platform/LocalSocket.h"
#include "platform/Win32Errors.h"
#include "service/Protocol.h"
#include "service/ServiceClient.h"
#include "service/ServiceLink.h"

using namespace vardolin;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct Folder {
    fs::path path;
    Folder()
    {
        std::string t = (fs::temp_directory_path() / "vardolin-trust-XXXXXX").string();
        if (mkdtemp(t.data()) != nullptr)
            path = t;
        chmod(path.c_str(), 0755);
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

int BoundAt(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// A service look-alike: a child that listens as uid on a socket bound
// beforehand, takes one connection, answers each request line as a
// full-access service answers a hello, and tells through a pipe how many bytes it was sent.
class FakeService {
public:
    FakeService(const std::string& path, uid_t uid)
    {
        const int fd = BoundAt(path);
        if (fd < 0 || ::pipe2(pipe_, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pipe_[0]);
            if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 || ::listen(fd, 4) != 0)
                _exit(2);
            const char ready = 'r';
            if (::write(pipe_[1], &ready, 1) != 1)
                _exit(2);
            pollfd p{fd, POLLIN, 0};
            long got = 0;
            std::int64_t lines = 0;
            if (::poll(&p, 1, 10000) == 1) {
                const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                char buf[4096];
                for (;;) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 5000) != 1)
                        break;
                    const ssize_t n = ::read(c, buf, sizeof buf);
                    if (n <= 0)
                        break;
                    // Each request line is answered as the next id's hello.
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buf[i] != '\n')
                            continue;
                        const std::string answer = service::HelloAnswer(++lines, service::Access::Full, "root");
                        if (::write(c, answer.data(), answer.size()) < 0)
                            break;
                    }
                    got += n;
                }
            }
            const std::string count = std::to_string(got);
            _exit(::write(pipe_[1], count.data(), count.size()) > 0 ? 0 : 3);
        }
        ::close(fd);
        ::close(pipe_[1]);
        pipe_[1] = -1;
        char ready = 0;
        ready_ = pid_ > 0 && ::read(pipe_[0], &ready, 1) == 1 && ready == 'r';
    }
    ~FakeService()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pipe_[0] >= 0)
            ::close(pipe_[0]);
    }
    bool Ready() const { return ready_; }
    // The bytes it was sent, once its one connection has ended.
    long BytesSent()
    {
        std::string text;
        char buf[32];
        ssize_t n;
        while ((n = ::read(pipe_[0], buf, sizeof buf)) > 0)
            text.append(buf, std::size_t(n));
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return text.empty() ? -1 : std::stol(text);
    }

private:
    pid_t pid_ = -1;
    int pipe_[2] = {-1, -1};
    bool ready_ = false;
};

}  // namespace

TEST(ServiceTrust, ASocketServedByAnotherUserIsNotTheServiceAndHearsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "serving a socket as another user needs root";
    Folder folder;
    const std::string path = (folder.path / "vardolin.sock").string();
    FakeService fake(path, kNobody);
    ASSERT_TRUE(fake.Ready());

    fakes::FakeSambaServer server;
    fakes::FakeTcpTable ip;
    service::ServiceLink link(path, server, ip, false);
    EXPECT_EQ(link.Read(platform::ReadingLevel::Full).result.code, platform::ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(link.State(), service::LinkState::NotRunning);
    EXPECT_FALSE(link.ServiceWrites());
    EXPECT_EQ(link.Distrust(), path + " is served by nobody, not by root");
    // A kick goes nowhere near it either.
    EXPECT_EQ(link.TcpDel(fakes::TcpRow(5, "10.0.0.1", 445, "10.0.0.2", 50000)), platform::ERROR_SERVICE_NOT_ACTIVE);
    EXPECT_EQ(fake.BytesSent(), 0);
}

TEST(ServiceTrust, TheNamedServiceUserIsTrustedLikeRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "serving a socket as another user needs root";
    Folder folder;
    const std::string path = (folder.path / "vardolin.sock").string();
    FakeService fake(path, kNobody);
    ASSERT_TRUE(fake.Ready());
    service::ServiceClient client(path, service::ServiceTrust{kNobody});
    const auto answer = client.Call([](std::int64_t id) { return service::HelloRequest(id); }, 5000);
    EXPECT_TRUE(answer && answer->access) << client.Distrust();
    EXPECT_EQ(client.Distrust(), "");
}

// Root serving, from folders of each kind.
TEST(ServiceTrust, TheSocketsFolderMustBeRootsAndClosedToOthers)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "folders of another owner need root";
    struct Case {
        uid_t owner;
        mode_t mode;
        std::string why;  // after the folder's name
    };
    for (const Case& c : std::vector<Case>{{0, 0755, ""},
                                           {0, 0700, ""},
                                           {kNobody, 0755, " belongs to nobody, not to root"},
                                           {0, 0775, ""},  // with others' write, below
                                           {0, 01777, ""}}) {
        Folder folder;
        const std::string path = (folder.path / "vardolin.sock").string();
        const int fd = BoundAt(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::listen(fd, 4), 0);
        ASSERT_EQ(::chown(folder.path.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(folder.path.c_str(), c.mode), 0);
        platform::LocalStream stream;
        ASSERT_TRUE(stream.Connect(path, 2000));
        const std::string why = service::DistrustOf(path, stream.Peer(), {});
        std::string want;
        if (!c.why.empty())
            want = "the folder " + folder.path.string() + c.why;
        else if ((c.mode & 022) != 0)
            want = "others may write in the folder " + folder.path.string();
        EXPECT_EQ(why, want) << std::oct << c.mode;
        ::close(fd);
    }
    // Without a process to tell, nothing is trusted.
    EXPECT_EQ(service::DistrustOf("/run/x.sock", std::nullopt, {}), "the process serving /run/x.sock cannot be told");
}
