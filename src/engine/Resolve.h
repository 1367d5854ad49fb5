#pragma once
#include <string>

namespace vardolin::engine {

// Host name for a dotted IPv4 address, or the text unchanged.
std::string ResolveAddress(const std::string& text);
// Dotted address for a host name or an address, or "" when it does not resolve.
std::string ResolveName(const std::string& text);

}  // namespace vardolin::engine
