#include "engine/Resolve.h"

#include <algorithm>
#include <cstring>

#include "log/Log.h"
#include "platform/AddressText.h"
#include "platform/NameLookup.h"

namespace vardolin::engine {

using platform::AddressBytes;
using platform::AddressFamily;

namespace {
// "Not found" and "no address data" are the ordinary answers for names that
// have no entry; only real resolver failures are worth an error entry. The
// entries keep the names the log has always given these lookups.
void LogUnexpected(const char* call, const platform::Result& r)
{
    if (r.code != platform::kHostNotFound && r.code != platform::kNoData)
        log::LogError(call, long(r.code));
}

AddressBytes V4Bytes(std::uint32_t addr)
{
    AddressBytes bytes{};
    std::memcpy(bytes.data(), &addr, 4);
    return bytes;
}

std::uint32_t V4Of(const AddressBytes& bytes)
{
    std::uint32_t addr;
    std::memcpy(&addr, bytes.data(), 4);
    return addr;
}

// The name's addresses of a family, or nullopt (logged) when the lookup failed.
std::optional<std::vector<AddressBytes>> AddressesOf(AddressFamily family, const std::string& name)
{
    std::vector<AddressBytes> list;
    const platform::Result r = platform::Use<platform::NameLookup>().AddressesOf(family, name, list);
    if (!r.ok()) {
        LogUnexpected(family == AddressFamily::IPv4 ? "getHostByName" : "getAddrInfo", r);
        return std::nullopt;
    }
    return list;
}
}  // namespace

std::string ResolveAddress(const std::string& text)
{
    const std::uint32_t addr = platform::inet_addr(text);
    const bool v4 = addr != platform::INADDR_NONE_VALUE;
    std::optional<platform::In6Addr> addr6;
    if (!v4 && !(addr6 = platform::inet_pton6(text)))
        return text;
    std::string name;
    const platform::Result r = platform::Use<platform::NameLookup>().NameOf(
        v4 ? AddressFamily::IPv4 : AddressFamily::IPv6, v4 ? V4Bytes(addr) : *addr6, name);
    if (r.ok())
        return name;
    LogUnexpected(v4 ? "getHostByAddr" : "getNameInfo", r);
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
    const auto list = AddressesOf(AddressFamily::IPv4, text);
    if (!list || list->empty())
        return {};
    return platform::inet_ntoa(V4Of(list->front()));
}

std::optional<platform::In6Addr> ResolveName6(const std::string& text)
{
    if (auto addr = platform::inet_pton6(text))
        return addr;
    if (text.empty() || platform::inet_addr(text) != platform::INADDR_NONE_VALUE)
        return std::nullopt;
    const auto list = AddressesOf(AddressFamily::IPv6, text);
    if (!list || list->empty())
        return std::nullopt;
    return list->front();
}

bool NameResolvesTo(const std::string& name, const std::string& address)
{
    if (name.empty() || platform::inet_pton6(name) || platform::inet_addr(name) != platform::INADDR_NONE_VALUE)
        return false;  // an address is no name to look up
    const std::uint32_t v4 = platform::inet_addr(address);
    const std::optional<platform::In6Addr> v6 = v4 != platform::INADDR_NONE_VALUE ? std::nullopt
                                                                                  : platform::inet_pton6(address);
    if (v4 == platform::INADDR_NONE_VALUE && !v6)
        return false;
    const auto list = AddressesOf(v6 ? AddressFamily::IPv6 : AddressFamily::IPv4, name);
    if (!list)
        return false;
    const AddressBytes want = v6 ? *v6 : V4Bytes(v4);
    return std::find(list->begin(), list->end(), want) != list->end();
}

}  // namespace vardolin::engine
