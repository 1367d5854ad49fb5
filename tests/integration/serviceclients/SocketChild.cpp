// The part of the socket tests that runs as one of the test users (the
// parent starts it with setpriv): "flood", "hello" or "kick", at the socket
// the parent names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "service/Protocol.h"
#include "SocketWorld.h"

namespace vardolin::sockettest {
namespace {

// One request and its answer line, waiting generously for it.
std::string Ask(const std::string& path, const std::string& request)
{
    const int fd = ConnectTo(path, false);
    if (fd < 0)
        return {};
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; answer.find('\n') == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, std::size_t(n));
    close(fd);
    return answer;
}

TEST(SocketChild, Role)
{
    const char* role = std::getenv("VARDOLIN_SOCKET_ROLE");
    const char* path = std::getenv("VARDOLIN_SOCKET_PATH");
    if (role == nullptr || path == nullptr)
        GTEST_SKIP() << "runs only as a child of the socket tests";
    ASSERT_NE(geteuid(), 0u);
    if (std::string(role) == "hello") {
        const std::string answer = Ask(path, service::HelloRequest(1));
        EXPECT_NE(answer.find("\"access\":\"full\""), std::string::npos) << answer;
        return;
    }
    if (std::string(role) == "kick") {
        const char* client = std::getenv("VARDOLIN_SOCKET_KICK");
        ASSERT_NE(client, nullptr);
        const auto answer = service::ParseAnswer(Ask(path, service::SessionDelRequest(3, client)));
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->code) << "refused: " << answer->error;
        std::cout << "code " << *answer->code << std::endl;
        return;
    }
    ASSERT_EQ(std::string(role), "flood");
    // Every connection sends hellos until the service takes no more.
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += service::HelloRequest(i);
    std::vector<int> fds;
    for (int c = 0; c < kFloodConnections; ++c) {
        const int fd = ConnectTo(path, true);
        ASSERT_GE(fd, 0) << "connection " << c;
        fds.push_back(fd);
    }
    // All of them at once, until for a second none takes anything more (or
    // one has taken the cap). A connection the service ends is done.
    std::vector<std::size_t> sent(fds.size(), 0);
    std::vector<bool> ended(fds.size(), false);
    for (int idle = 0; idle < 10 && *std::max_element(sent.begin(), sent.end()) < kFloodCap;) {
        bool took = false;
        std::vector<pollfd> waiting;
        for (std::size_t c = 0; c < fds.size(); ++c) {
            if (ended[c])
                continue;
            const ssize_t n = send(fds[c], lines.data(), lines.size(), MSG_NOSIGNAL);
            if (n > 0) {
                sent[c] += std::size_t(n);
                took = true;
            } else if (n < 0 && errno == EAGAIN) {
                waiting.push_back({fds[c], POLLOUT, 0});
            } else {
                ended[c] = true;
            }
        }
        if (took) {
            idle = 0;
        } else if (waiting.empty() || poll(waiting.data(), waiting.size(), 100) == 0) {
            ++idle;
        }
    }
    const std::size_t most = *std::max_element(sent.begin(), sent.end());
    const auto endedNow = std::count(ended.begin(), ended.end(), true);
    std::cout << "most " << most << "\nended " << endedNow << "\nflooding" << std::endl;
    // The connections stay as they are, unread, until the parent is done.
    char c;
    while (read(0, &c, 1) > 0) {}
    for (const int fd : fds)
        close(fd);
}

}  // namespace
}  // namespace vardolin::sockettest
