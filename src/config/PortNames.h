#pragma once
#include <cstdint>
#include <string>

namespace vardolin::config {

// The name the port table gives a port number, or the number as decimal text.
std::string PortName(std::uint32_t port);
// A port name or number text back to its number; throws engine::EConvertError
// ("'%s' is not a valid integer value") when it is neither.
std::uint32_t PortNumber(const std::string& text);

}  // namespace vardolin::config
