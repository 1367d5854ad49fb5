/*
 * Answers host name and address lookups through the system resolver. Each lookup first passes
 * Started, which holds only while there have been more WSAStartup than WSACleanup calls. A failure
 * returns an empty optional and leaves its reason for WSAGetLastError. getnameinfo6 and
 * getaddrinfo6 are the IPv6 counterparts of gethostbyaddr and gethostbyname and follow the same
 * steps.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "platform/Winsock.h"

namespace vardolin::platform {
namespace {

int WsaFromEai(int eai)
{
    switch (eai) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    // Not every C library defines this code, hence the preprocessor test around the case.
    case EAI_NODATA:
        return WSANO_DATA;
#endif
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    default:
        return WSANO_RECOVERY;
    }
}

// Winsock 1.1 over getaddrinfo/getnameinfo, IPv4 only, with Winsock's
// started state kept here: Linux sockets need no start, but the engine's
// start-up probe and its clean-up rely on the Windows behaviour. As in
// Winsock, the last error is the calling thread's own: the poll resolves
// names on its thread while the window may look one up on its own.
class LinuxWinsock final : public Winsock {
public:
    int WSAStartup(std::uint16_t version, WsaData& data) override
    {
        // The requested version is echoed back and never refused; 0x0202 means 2.2, one byte for
        // each part.
        data.wVersion = version;
        data.wHighVersion = 0x0202;
        data.szDescription = "Linux sockets";
        ++starts_;
        return 0;
    }

    int WSACleanup() override
    {
        // Calls pair up: after two starts, the first clean-up leaves lookups working and the
        // second stops them. A further one fails here, so the count does not drop below zero.
        if (starts_ == 0) {
            lastError_ = WSANOTINITIALISED;
            return -1;
        }
        --starts_;
        return 0;
    }

    // Only failures write this value, so it says something only right after a call that failed on
    // the same thread.
    int WSAGetLastError() override { return lastError_; }

    std::optional<std::string> gethostname() override
    {
        if (!Started())
            return std::nullopt;
        // The zeroed buffer is one byte longer than the size passed on, so the name stays
        // terminated even at full length.
        char name[HOST_NAME_MAX + 1] = {};
        if (::gethostname(name, sizeof name - 1) != 0) {
            lastError_ = WSANO_RECOVERY;
            return std::nullopt;
        }
        return std::string(name);
    }

    std::optional<HostEnt> gethostbyname(const std::string& name) override
    {
        if (!Started())
            return std::nullopt;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        // Naming one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
        if (rc != 0) {
            lastError_ = WsaFromEai(rc);
            return std::nullopt;
        }
        HostEnt h;
        // getaddrinfo puts the canonical name in the first result only; without one, the name
        // asked for is used.
        h.h_name = res->ai_canonname ? res->ai_canonname : name;
        for (addrinfo* a = res; a; a = a->ai_next) {
            if (a->ai_family != AF_INET)
                continue;
            const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            // Stays in network byte order, the form in which gethostbyaddr takes an address back.
            const std::uint32_t addr = sin->sin_addr.s_addr;
            bool seen = false;
            // Repeats are dropped while the resolver's order is kept.
            for (auto x : h.h_addr_list)
                seen = seen || x == addr;
            if (!seen)
                h.h_addr_list.push_back(addr);
        }
        freeaddrinfo(res);
        return h;
    }

    std::optional<HostEnt> gethostbyaddr(std::uint32_t addr) override
    {
        if (!Started())
            return std::nullopt;
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = addr;
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD makes an address without a name an error; otherwise its digits would come
        // back as if they were a name.
        const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr,
                                   0, NI_NAMEREQD);
        if (rc != 0) {
            lastError_ = WsaFromEai(rc);
            return std::nullopt;
        }
        HostEnt h;
        h.h_name = host;
        h.h_addr_list.push_back(addr);
        return h;
    }

    std::optional<std::string> getnameinfo6(const In6Addr& addr) override
    {
        if (!Started())
            return std::nullopt;
        sockaddr_in6 sin{};
        sin.sin6_family = AF_INET6;
        std::memcpy(&sin.sin6_addr, addr.data(), addr.size());
        char host[NI_MAXHOST] = {};
        const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr,
                                   0, NI_NAMEREQD);
        if (rc != 0) {
            lastError_ = WsaFromEai(rc);
            return std::nullopt;
        }
        return std::string(host);
    }

    std::optional<std::vector<In6Addr>> getaddrinfo6(const std::string& name) override
    {
        if (!Started())
            return std::nullopt;
        addrinfo hints{};
        hints.ai_family = AF_INET6;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
        if (rc != 0) {
            lastError_ = WsaFromEai(rc);
            return std::nullopt;
        }
        std::vector<In6Addr> list;
        for (addrinfo* a = res; a; a = a->ai_next) {
            if (a->ai_family != AF_INET6)
                continue;
            In6Addr addr;
            std::memcpy(addr.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, addr.size());
            // Compares all bytes of the address, so the list holds each one once, in the
            // resolver's order.
            if (std::find(list.begin(), list.end(), addr) == list.end())
                list.push_back(addr);
        }
        freeaddrinfo(res);
        return list;
    }

private:
    bool Started()
    {
        if (starts_ > 0)
            return true;
        lastError_ = WSANOTINITIALISED;
        return false;
    }

    // Shared by all threads and therefore atomic, unlike lastError_, of which each thread has its
    // own.
    std::atomic<int> starts_ = 0;
    static thread_local int lastError_;
};

thread_local int LinuxWinsock::lastError_ = 0;

}  // namespace

template <>
Winsock& SystemInstance<Winsock>()
{
    static LinuxWinsock winsock;
    return winsock;
}

}  // namespace vardolin::platform
