#include "service/ServiceClient.h"

#include "platform/Clock.h"

#include <sys/stat.h>

#include <cstdlib>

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

ServiceTrust ServiceTrust::FromEnvironment()
{
    ServiceTrust t;
    if (const char* user = std::getenv("VARDOLIN_SERVICE_USER"); user != nullptr && *user != '\0')
        t.serviceUid = platform::UidOf(user);
    return t;
}

std::string DistrustOf(const std::string& path, const std::optional<platform::PeerCredentials>& peer,
                       const ServiceTrust& trust)
{
    const auto trusted = [&](std::uint32_t uid) { return uid == 0 || (trust.serviceUid && uid == *trust.serviceUid); };
    if (!peer)
        return "the process serving " + path + " cannot be told";
    if (!trusted(peer->uid))
        return path + " is served by " + platform::AccountNameOf(peer->uid) + ", not by root";
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const auto owner = platform::OwnerOf(folder);
    if (!owner)
        return "the folder " + folder + " cannot be looked at";
    if (!S_ISDIR(owner->mode))
        return folder + " is not a folder";
    if (!trusted(owner->uid))
        return "the folder " + folder + " belongs to " + platform::AccountNameOf(owner->uid) + ", not to root";
    if ((owner->mode & (S_IWGRP | S_IWOTH)) != 0)
        return "others may write in the folder " + folder;
    return {};
}

std::string ServiceClient::Distrust() const
{
    std::lock_guard<std::mutex> held(mutex_);
    return distrust_;
}

bool ServiceClient::ConnectLocked()
{
    if (stream_.IsOpen())
        return true;
    access_.reset();
    if (!stream_.Connect(path_, kConnectMs))
        return false;
    // Nothing is sent to a socket that is not the service's: not even the
    // hello, which would tell it who asks.
    distrust_ = DistrustOf(path_, stream_.Peer(), trust_);
    if (!distrust_.empty()) {
        stream_.Close();
        return false;
    }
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
        auto answer = ParseAnswer(*line, platform::Use<platform::Clock>().UtcMs() / 1000);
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
