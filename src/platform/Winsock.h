#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Seam.h"

namespace vardolin::platform {

constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;
constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

struct WsaData {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
    std::string szDescription;
};

// The result of gethostbyname / gethostbyaddr: the official name and the
// IPv4 addresses in network byte order.
struct HostEnt {
    std::string h_name;
    std::vector<std::uint32_t> h_addr_list;
};

// An IPv6 address: 16 bytes in network order.
using In6Addr = std::array<std::uint8_t, 16>;

// Winsock 1.1 as the engine uses it, with the two IPv6 lookups of Winsock 2. The layer keeps the started / not started
// state itself, so the lookups fail with WSANOTINITIALISED until WSAStartup.
class Winsock {
public:
    virtual ~Winsock() = default;
    virtual int WSAStartup(std::uint16_t version, WsaData& data) = 0;  // 0 or an error code
    virtual int WSACleanup() = 0;
    virtual int WSAGetLastError() = 0;
    virtual std::optional<std::string> gethostname() = 0;
    virtual std::optional<HostEnt> gethostbyname(const std::string& name) = 0;
    // addr in network byte order.
    virtual std::optional<HostEnt> gethostbyaddr(std::uint32_t addr) = 0;
    // getnameinfo of an IPv6 address: its host name (a name is required).
    virtual std::optional<std::string> getnameinfo6(const In6Addr& addr) = 0;
    // getaddrinfo for AF_INET6: the name's IPv6 addresses, none repeated.
    virtual std::optional<std::vector<In6Addr>> getaddrinfo6(const std::string& name) = 0;
};

template <>
Winsock& SystemInstance<Winsock>();

// Pure conversions, as Winsock's inet_addr / inet_ntoa / htons (no state).
std::uint32_t inet_addr(const std::string& dotted);  // INADDR_NONE_VALUE when not an address
std::string inet_ntoa(std::uint32_t addr);           // addr in network byte order
std::uint16_t htons(std::uint16_t host);
// An IPv6 address from any of its text forms (RFC 4291: "::" shortening,
// either letter case, leading zeros, a dotted IPv4 tail); nullopt for
// anything else, an IPv4 text or a zone ("%eth0") included.
std::optional<In6Addr> inet_pton6(const std::string& text);
// The one text of RFC 5952: lower-case hexadecimal without leading zeros,
// the longest run of two or more zero groups (the first of equals) as "::",
// and an IPv4-mapped address with its IPv4 part dotted.
std::string inet_ntop6(const In6Addr& addr);
bool IsV4Mapped(const In6Addr& addr);
std::uint16_t ntohs(std::uint16_t net);

}  // namespace vardolin::platform
