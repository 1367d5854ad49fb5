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

// Whom a window trusts as its service: the socket's serving process must be
// root's (or the service user's, when one is named), and the socket's folder
// root's (or that user's) and writable by nobody else. Anyone could
// otherwise put a socket of their own where the window looks and feed it
// sessions, or take its kicks.
struct ServiceTrust {
    // The other account the service may run as (VARDOLIN_SERVICE_USER: a
    // name or a uid); nothing: root only.
    std::optional<std::uint32_t> serviceUid;
    static ServiceTrust FromEnvironment();
};

// Why the service at path, served by peer, is not to be trusted; "" when it is.
std::string DistrustOf(const std::string& path, const std::optional<platform::PeerCredentials>& peer,
                       const ServiceTrust& trust);

class ServiceClient {
public:
    explicit ServiceClient(std::string path, ServiceTrust trust = ServiceTrust::FromEnvironment())
        : path_(std::move(path)), trust_(trust)
    {
    }

    // The answer to the request made by build (given the request's id), or
    // nothing when the service cannot be reached or does not answer in
    // timeoutMs. The connection's right is known after its first call.
    std::optional<Answer> Call(const std::function<std::string(std::int64_t id)>& build, int timeoutMs);
    std::optional<Access> ConnectionAccess() const;
    // How many connections this client has made: a new one may carry
    // another right (the service restarted, the user's groups changed).
    std::uint64_t ConnectionsMade() const { return connections_.load(); }
    const std::string& Path() const { return path_; }
    // Why the last connection was refused as not the service's (the socket
    // is served by another user, or lies in a folder others control); ""
    // when it was not.
    std::string Distrust() const;

private:
    bool ConnectLocked();
    std::string path_;
    ServiceTrust trust_;
    std::string distrust_;
    mutable std::mutex mutex_;
    platform::LocalStream stream_;
    std::optional<Access> access_;
    std::int64_t nextId_ = 1;
    std::atomic<std::uint64_t> connections_{0};
};

}  // namespace vardolin::service
