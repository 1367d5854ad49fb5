#pragma once
// One connection to the monitor service, used from one thread at a time:
// a request goes out, its answer comes back, each wait bounded. A
// connection that fails is closed; the next call connects anew.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/LocalSocket.h"
#include "service/Protocol.h"

namespace vardolin::service {

class ServiceClient {
public:
    explicit ServiceClient(std::string path) : path_(std::move(path)) {}

    // The answer to the request made by build (given the request's id), or
    // nothing when the service cannot be reached or does not answer in
    // timeoutMs. The connection's right is known after its first call.
    std::optional<Answer> Call(const std::function<std::string(std::int64_t id)>& build, int timeoutMs);
    std::optional<Access> ConnectionAccess() const;
    // How many connections this client has made: a new one may carry
    // another right (the service restarted, the user's groups changed).
    std::uint64_t ConnectionsMade() const { return connections_.load(); }
    const std::string& Path() const { return path_; }

private:
    bool ConnectLocked();
    std::string path_;
    mutable std::mutex mutex_;
    platform::LocalStream stream_;
    std::optional<Access> access_;
    std::int64_t nextId_ = 1;
    std::atomic<std::uint64_t> connections_{0};
};

}  // namespace vardolin::service
