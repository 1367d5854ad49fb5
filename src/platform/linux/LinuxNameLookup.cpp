#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/NameLookup.h"

namespace vardolin::platform {
namespace {

std::uint32_t CodeOf(int eai)
{
    switch (eai) {
    case EAI_NONAME: return kHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kNoData;
#endif
    case EAI_AGAIN: return kTryAgain;
    default: return kNoRecovery;
    }
}

Result Failure(int eai) { return Result::Failed(CodeOf(eai), gai_strerror(eai)); }

// The resolver through getaddrinfo/getnameinfo; each call stands alone, so
// the poll's thread and the window's may both look names up.
class LinuxNameLookup final : public NameLookup {
public:
    Result HostName(std::string& name) override
    {
        char text[HOST_NAME_MAX + 1] = {};
        if (::gethostname(text, sizeof text - 1) != 0)
            return Result::Failed(kNoRecovery, std::strerror(errno));
        name = text;
        return Result::Ok();
    }

    Result NameOf(AddressFamily family, const AddressBytes& address, std::string& name) override
    {
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (family == AddressFamily::IPv4) {
            auto& sin = reinterpret_cast<sockaddr_in&>(storage);
            sin.sin_family = AF_INET;
            std::memcpy(&sin.sin_addr, address.data(), 4);
            length = sizeof sin;
        } else {
            auto& sin6 = reinterpret_cast<sockaddr_in6&>(storage);
            sin6.sin6_family = AF_INET6;
            std::memcpy(&sin6.sin6_addr, address.data(), 16);
            length = sizeof sin6;
        }
        char host[NI_MAXHOST] = {};
        const int rc = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                                   NI_NAMEREQD);
        if (rc != 0)
            return Failure(rc);
        name = host;
        return Result::Ok();
    }

    Result AddressesOf(AddressFamily family, const std::string& name, std::vector<AddressBytes>& addresses) override
    {
        addresses.clear();
        addrinfo hints{};
        hints.ai_family = family == AddressFamily::IPv4 ? AF_INET : AF_INET6;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &res);
        if (rc != 0)
            return Failure(rc);
        for (addrinfo* a = res; a; a = a->ai_next) {
            AddressBytes bytes{};
            if (a->ai_family == AF_INET && family == AddressFamily::IPv4)
                std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
            else if (a->ai_family == AF_INET6 && family == AddressFamily::IPv6)
                std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, 16);
            else
                continue;
            if (std::find(addresses.begin(), addresses.end(), bytes) == addresses.end())
                addresses.push_back(bytes);
        }
        freeaddrinfo(res);
        return Result::Ok();
    }
};

}  // namespace

template <>
NameLookup& SystemInstance<NameLookup>()
{
    static LinuxNameLookup lookup;
    return lookup;
}

}  // namespace vardolin::platform
