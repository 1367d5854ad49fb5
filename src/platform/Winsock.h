#pragma once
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

// Winsock 1.1 as the engine uses it. The layer keeps the started / not started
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
};

template <>
Winsock& SystemInstance<Winsock>();

// Pure conversions, as Winsock's inet_addr / inet_ntoa / htons (no state).
std::uint32_t inet_addr(const std::string& dotted);  // INADDR_NONE_VALUE when not an address
std::string inet_ntoa(std::uint32_t addr);           // addr in network byte order
std::uint16_t htons(std::uint16_t host);
std::uint16_t ntohs(std::uint16_t net);

}  // namespace vardolin::platform
