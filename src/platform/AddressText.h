#pragma once
// The program's texts of addresses: dotted IPv4, RFC 5952 IPv6.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vardolin::platform {

constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

// An IPv6 address: 16 bytes in network order.
using In6Addr = std::array<std::uint8_t, 16>;

// Addresses and ports as text and in network order, the conversions the
// classic socket calls of these names make (no state, no system call).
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
