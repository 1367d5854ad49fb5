/*
 * Packs text and numbers into typed registry data and reads numbers back, whatever the host's byte
 * order.
 */
#include "platform/Registry.h"

namespace vardolin::platform {

RegData RegString(std::string text) { return RegData{REG_SZ, std::move(text)}; }

RegData RegDword(std::uint32_t value)
{
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[std::size_t(i)] = char((value >> (8 * i)) & 0xFF);
    return RegData{REG_DWORD, b};
}

std::optional<std::uint32_t> RegDwordValue(const RegData& data)
{
    if (data.type != REG_DWORD || data.bytes.size() != 4)
        return std::nullopt;
    std::uint32_t v = 0;
    // The unsigned cast keeps a byte like 0xFF from sign-extending over the higher bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(data.bytes[std::size_t(i)]);
    return v;
}

}  // namespace vardolin::platform
