#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardolin::config {

// A signed 32-bit integer as the user types it: optional leading blanks, an
// optional sign, decimal digits, or hexadecimal digits after "$", "x" or
// "0x"; nothing may follow. Hexadecimal covers all 32 bits ($FFFFFFFF is -1).
std::optional<std::int32_t> TryStrToInt(std::string_view text);
// The same; throws log::EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

}  // namespace vardolin::config
