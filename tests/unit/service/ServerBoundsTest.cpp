// What a client can make the service hold or do: an over-long request line
// is refused and its connection closed however it arrives; the answers
// waiting for one user are capped; a connection that takes none of its
// answers is closed; and `reading` asked back to back is answered from the
// last reading while that is younger than the poll interval.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/LocalSocket.h"
#include "service/Protocol.h"
#include "ServiceWorld.h"

namespace vardolin::servicetest {
namespace {

using namespace std::chrono_literals;
using service::Access;

// A raw client end: writes what it is given, reads only when told.
int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path.copy(a.sun_path, sizeof a.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the service sends until it closes the connection, within a
// generous bound (an answer of megabytes takes its time to make in a
// sanitizer build on a loaded machine); timedOut tells whether it was still
// open then.
std::string ReadToClose(int fd, bool& timedOut, std::chrono::milliseconds limit = 60s)
{
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    timedOut = true;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            timedOut = false;
            break;
        }
        got.append(buffer, std::size_t(n));
    }
    return got;
}

class ServerBoundsTest : public ServiceTest {};

TEST_F(ServerBoundsTest, AnOverlongLineIsRefusedAndClosesItsConnectionHoweverItArrives)
{
    const std::string longLine(service::kMaxRequestBytes + 1, 'x');
    const std::string hello = service::HelloRequest(7);
    struct Case {
        const char* what;
        std::vector<std::string> writes;
    } cases[] = {
        {"not ended", {longLine}},
        {"ended, a request after it in the same write", {longLine + "\n" + hello}},
        {"ended with CR LF", {longLine + "\r\n" + hello}},
        {"a request first, then the long line", {hello + longLine + "\n" + hello}},
        {"in small pieces",
         {longLine.substr(0, 1000), longLine.substr(1000, 40000), longLine.substr(41000) + "\n", hello}},
    };
    RunningService svc(server, tcp, socket, Access::Full);
    ASSERT_TRUE(svc.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = Connect(socket);
        ASSERT_GE(fd, 0);
        for (const std::string& w : c.writes)
            send(fd, w.data(), w.size(), MSG_NOSIGNAL);
        bool timedOut = false;
        const std::string got = ReadToClose(fd, timedOut);
        close(fd);
        EXPECT_FALSE(timedOut) << "the connection was left open";
        const std::size_t refusal = got.find("\"error\":\"too-large\"");
        ASSERT_NE(refusal, std::string::npos) << got;
        // Nothing after the long line is taken as a request.
        EXPECT_EQ(got.find('\n', refusal) + 1, got.size()) << got;
        const bool helloFirst = c.writes.front().rfind(hello, 0) == 0;
        EXPECT_EQ(got.find("\"id\":7") != std::string::npos, helloFirst) << got;
    }
}

TEST_F(ServerBoundsTest, OneUsersWaitingAnswersAreCappedAndAConnectionThatTakesNoneIsClosed)
{
    // A reading of some megabytes: more than the kernel holds between the
    // two ends, so the rest waits in the service.
    for (int i = 0; i < 20000; ++i)
        server.sessions.push_back(S("PC" + std::to_string(i), "user" + std::to_string(i), 0, 1));
    const std::size_t answerSize = service::ReadingAnswer(1, server.Read(platform::ReadingLevel::Full)).size();
    ASSERT_GT(answerSize, 1024u * 1024);
    const std::string reading = service::ReadingRequest(1);
    // The client end asks and then reads nothing: the answer is under way
    // once the kernel holds some of it (within a minute: the service makes
    // megabytes of it first).
    const auto askAndRead = [&](int fd) {
        if (send(fd, reading.data(), reading.size(), MSG_NOSIGNAL) != ssize_t(reading.size()))
            return false;
        for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            int queued = 0;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0 && ioctl(fd, FIONREAD, &queued) == 0 && queued > 0)
                return true;
        }
        return false;
    };
    bool timedOut = false;
    // One answer waiting fits; a second beside it, of the same user or of
    // anyone, does not, and its connection is closed instead. No connection
    // is closed for not reading meanwhile.
    const std::int64_t fitsOne = std::int64_t(answerSize * 3 / 2), roomy = 1LL << 40;
    const struct {
        const char* cap;
        std::int64_t perUser, total;
    } caps[] = {{"one user's", fitsOne, roomy}, {"everyone's", roomy, fitsOne}};
    for (const auto& cap : caps) {
        SCOPED_TRACE(cap.cap);
        service::ServerLimits limits;
        limits.maxUnsentPerUser = cap.perUser;
        limits.maxUnsentTotal = cap.total;
        limits.stallLimit = 1h;
        RunningService svc(server, tcp, socket, Access::Full, limits);
        ASSERT_TRUE(svc.Start());
        const int first = Connect(socket);
        ASSERT_GE(first, 0);
        ASSERT_TRUE(askAndRead(first));
        const int second = Connect(socket);
        ASSERT_GE(second, 0);
        ASSERT_EQ(send(second, reading.data(), reading.size(), MSG_NOSIGNAL), ssize_t(reading.size()));
        const std::string secondGot = ReadToClose(second, timedOut);
        close(second);
        EXPECT_FALSE(timedOut) << "the second answer was held beside the first";
        EXPECT_EQ(secondGot.find('\n'), std::string::npos);
        EXPECT_EQ(svc.Connections(), 1u) << "the first connection stays, its answer waiting";
        close(first);
    }
    {
        // A connection that takes nothing of its answer is closed after a
        // while; what it then reads is a part of the answer, never a whole.
        service::ServerLimits limits;
        limits.stallLimit = 300ms;
        RunningService svc(server, tcp, socket, Access::Full, limits);
        ASSERT_TRUE(svc.Start());
        const int idle = Connect(socket);
        ASSERT_GE(idle, 0);
        ASSERT_TRUE(askAndRead(idle));
        const auto closed = [&] { return svc.Connections() == 0; };
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!closed() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(closed()) << svc.Connections() << " connections still open";
        const std::string got = ReadToClose(idle, timedOut);
        close(idle);
        EXPECT_FALSE(timedOut);
        EXPECT_EQ(got.find('\n'), std::string::npos) << "the whole answer went out";

        // A client that reads is served the whole answer as before.
        platform::LocalStream reader;
        ASSERT_TRUE(reader.Connect(socket, 2000));
        ASSERT_TRUE(reader.SendAll(reading, 2000));
        const auto answer = service::ParseAnswer(reader.ReadLine(service::kMaxAnswerBytes, 60000).value_or(""));
        ASSERT_TRUE(answer && answer->reading);
        EXPECT_EQ(answer->reading->sessions.size(), 20000u);
    }
}

TEST_F(ServerBoundsTest, ReadingsAskedWithinThePollIntervalAreAnsweredFromTheLastOne)
{
    server.sessions = {S("PC1", "anna", 0, 1)};
    struct Case {
        const char* what;
        std::chrono::milliseconds maxAge;
        int readingsForThree;  // of the server, for three requests after the poll's
    } cases[] = {
        {"within the interval", 1h, 0},
        {"no interval given", 0ms, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service::ServerLimits limits;
        limits.readingMaxAge = [age = c.maxAge] { return age; };
        RunningService svc(server, tcp, socket, Access::Full, limits);
        ASSERT_TRUE(svc.Start());
        // The service's own poll reads through the same broker.
        ASSERT_TRUE(svc.Broker().Read(platform::ReadingLevel::Full).result.ok());
        const int before = server.Readings();
        platform::LocalStream client;
        ASSERT_TRUE(client.Connect(socket, 2000));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(client.SendAll(service::ReadingRequest(i), 2000));
            const auto a = service::ParseAnswer(client.ReadLine(service::kMaxAnswerBytes, 10000).value_or(""));
            ASSERT_TRUE(a && a->reading) << "request " << i;
            ASSERT_EQ(a->reading->sessions.size(), 1u);
            EXPECT_EQ(a->reading->sessions[0].shownName, "PC1");
        }
        EXPECT_EQ(server.Readings() - before, c.readingsForThree);
    }
}

}  // namespace
}  // namespace vardolin::servicetest
