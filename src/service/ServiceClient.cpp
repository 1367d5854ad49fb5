#include "service/ServiceClient.h"

namespace vardolin::service {

namespace {
// Connecting and the hello are quick or the service is not there: a window
// that looks for a service at every tick must not wait for long.
constexpr int kConnectMs = 500;
constexpr int kHelloMs = 2000;
// Lines that are not the answer looked for (a late answer of a request
// given up on) before the connection is taken as confused.
constexpr int kMaxStrayLines = 16;
}  // namespace

bool ServiceClient::ConnectLocked()
{
    if (stream_.IsOpen())
        return true;
    access_.reset();
    if (!stream_.Connect(path_, kConnectMs))
        return false;
    const std::int64_t id = nextId_++;
    if (!stream_.SendAll(HelloRequest(id), kHelloMs))
        return false;
    const auto line = stream_.ReadLine(kMaxAnswerBytes, kHelloMs);
    const auto answer = line ? ParseAnswer(*line) : std::nullopt;
    if (!answer || answer->id != id || !answer->access) {
        stream_.Close();
        return false;
    }
    access_ = answer->access;
    ++connections_;
    return true;
}

std::optional<Answer> ServiceClient::Call(const std::function<std::string(std::int64_t)>& build, int timeoutMs)
{
    std::lock_guard<std::mutex> held(mutex_);
    if (!ConnectLocked())
        return std::nullopt;
    const std::int64_t id = nextId_++;
    if (!stream_.SendAll(build(id), timeoutMs))
        return std::nullopt;
    for (int i = 0; i <= kMaxStrayLines; ++i) {
        const auto line = stream_.ReadLine(kMaxAnswerBytes, timeoutMs);
        if (!line)
            return std::nullopt;
        auto answer = ParseAnswer(*line);
        if (!answer) {
            stream_.Close();
            return std::nullopt;
        }
        if (answer->id == id)
            return answer;
    }
    stream_.Close();
    return std::nullopt;
}

std::optional<Access> ServiceClient::ConnectionAccess() const
{
    std::lock_guard<std::mutex> held(mutex_);
    return access_;
}

}  // namespace vardolin::service
