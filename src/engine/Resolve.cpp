#include "engine/Resolve.h"

#include "log/Log.h"
#include "platform/Winsock.h"

namespace vardolin::engine {

namespace {
// "Not found" and "no address data" are the ordinary answers for names that
// have no entry; only real resolver failures are worth an error entry.
void LogUnexpected(const char* call, int code)
{
    if (code != platform::WSAHOST_NOT_FOUND && code != platform::WSANO_DATA)
        log::LogError(call, code);
}
}  // namespace

std::string ResolveAddress(const std::string& text)
{
    const std::uint32_t addr = platform::inet_addr(text);
    if (addr == platform::INADDR_NONE_VALUE) {
        const std::optional<platform::In6Addr> addr6 = platform::inet_pton6(text);
        if (!addr6)
            return text;
        auto& ws = platform::Use<platform::Winsock>();
        if (auto host = ws.getnameinfo6(*addr6))
            return *host;
        LogUnexpected("getNameInfo", ws.WSAGetLastError());
        return text;
    }
    auto& ws = platform::Use<platform::Winsock>();
    if (auto host = ws.gethostbyaddr(addr))
        return host->h_name;
    LogUnexpected("getHostByAddr", ws.WSAGetLastError());
    return text;
}

std::string ResolveName(const std::string& text)
{
    if (text.empty())
        return "0.0.0.0";
    if (platform::inet_pton6(text))
        return text;  // an IPv6 address is its own address
    if (text[0] >= '0' && text[0] <= '9')
        return platform::inet_addr(text) != platform::INADDR_NONE_VALUE ? text : std::string();
    auto& ws = platform::Use<platform::Winsock>();
    if (auto host = ws.gethostbyname(text)) {
        if (host->h_addr_list.empty())
            return {};
        return platform::inet_ntoa(host->h_addr_list.front());
    }
    LogUnexpected("getHostByName", ws.WSAGetLastError());
    return {};
}

std::optional<platform::In6Addr> ResolveName6(const std::string& text)
{
    if (auto addr = platform::inet_pton6(text))
        return addr;
    if (text.empty() || platform::inet_addr(text) != platform::INADDR_NONE_VALUE)
        return std::nullopt;
    auto& ws = platform::Use<platform::Winsock>();
    if (auto list = ws.getaddrinfo6(text)) {
        if (list->empty())
            return std::nullopt;
        return list->front();
    }
    LogUnexpected("getAddrInfo", ws.WSAGetLastError());
    return std::nullopt;
}

bool NameResolvesTo(const std::string& name, const std::string& address)
{
    if (name.empty() || platform::inet_pton6(name) || platform::inet_addr(name) != platform::INADDR_NONE_VALUE)
        return false;  // an address is no name to look up
    auto& ws = platform::Use<platform::Winsock>();
    const std::uint32_t v4 = platform::inet_addr(address);
    if (v4 != platform::INADDR_NONE_VALUE) {
        const auto host = ws.gethostbyname(name);
        if (!host) {
            LogUnexpected("getHostByName", ws.WSAGetLastError());
            return false;
        }
        for (std::uint32_t a : host->h_addr_list)
            if (a == v4)
                return true;
        return false;
    }
    const std::optional<platform::In6Addr> v6 = platform::inet_pton6(address);
    if (!v6)
        return false;
    const auto list = ws.getaddrinfo6(name);
    if (!list) {
        LogUnexpected("getAddrInfo", ws.WSAGetLastError());
        return false;
    }
    for (const platform::In6Addr& a : *list)
        if (a == *v6)
            return true;
    return false;
}

}  // namespace vardolin::engine
