#pragma once
#include <optional>
#include <string>

#include "platform/AddressText.h"

namespace vardolin::engine {

// Host name for a dotted IPv4 address or an IPv6 address in any of its
// forms, or the text unchanged.
std::string ResolveAddress(const std::string& text);

// A computer text that holds an address rather than a name (IPv4 or IPv6):
// what the poll resolves, and what a departure keeps as its address.
bool IsAddressText(const std::string& text);
// Dotted address for a host name or an address (an IPv6 address is given
// back as it is), or "" when it does not resolve.
std::string ResolveName(const std::string& text);
// The IPv6 address of an IPv6 address text or a host name; nullopt when it
// does not resolve.
std::optional<platform::In6Addr> ResolveName6(const std::string& text);
// Whether the host name resolves now, among its addresses, to address (a
// numeric IPv4 or IPv6 text). A name that does not resolve does not.
bool NameResolvesTo(const std::string& name, const std::string& address);

}  // namespace vardolin::engine
