#pragma once
#include <array>
#include <cstdint>

namespace vardolin::res {

// Builds a VS_VERSION_INFO block with only its fixed part, in the 32-bit
// (wide key) layout the program embeds, or the 16-bit (ANSI key) layout of
// older executables. File and product version are the same four numbers.
// constexpr so the program's own block is plain data in its ELF section.

inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr char kVersionKey[] = "VS_VERSION_INFO";

namespace detail {
template <std::size_t N>
constexpr void Put16(std::array<unsigned char, N>& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
template <std::size_t N>
constexpr void Put32(std::array<unsigned char, N>& b, std::size_t at, std::uint32_t v)
{
    Put16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
}  // namespace detail

inline constexpr std::size_t kBlock32Size = 92;  // header 40 + VS_FIXEDFILEINFO 52
inline constexpr std::size_t kBlock16Size = 72;  // header 20 + VS_FIXEDFILEINFO 52

constexpr std::array<unsigned char, kBlock32Size> MakeVersionBlock32(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                                                     std::uint16_t d)
{
    std::array<unsigned char, kBlock32Size> blk{};
    detail::Put16(blk, 0, kBlock32Size);  // wLength
    detail::Put16(blk, 2, 52);            // wValueLength
    detail::Put16(blk, 4, 0);             // wType: binary
    for (std::size_t i = 0; i < 15; ++i)
        detail::Put16(blk, 6 + 2 * i, static_cast<unsigned char>(kVersionKey[i]));
    const std::size_t f = 40;  // key and padding end on a 32-bit boundary
    detail::Put32(blk, f + 0, kFixedFileInfoSignature);
    detail::Put32(blk, f + 4, 0x00010000);                   // dwStrucVersion
    detail::Put32(blk, f + 8, std::uint32_t(a) << 16 | b);   // file version MS
    detail::Put32(blk, f + 12, std::uint32_t(c) << 16 | d);  // file version LS
    detail::Put32(blk, f + 16, std::uint32_t(a) << 16 | b);  // product version MS
    detail::Put32(blk, f + 20, std::uint32_t(c) << 16 | d);  // product version LS
    detail::Put32(blk, f + 24, 0x3F);                        // dwFileFlagsMask
    detail::Put32(blk, f + 32, 0x00040004);                  // VOS_NT_WINDOWS32
    detail::Put32(blk, f + 36, 1);                           // VFT_APP
    return blk;
}

constexpr std::array<unsigned char, kBlock16Size> MakeVersionBlock16(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                                                                     std::uint16_t d)
{
    std::array<unsigned char, kBlock16Size> blk{};
    detail::Put16(blk, 0, kBlock16Size);
    detail::Put16(blk, 2, 52);
    for (std::size_t i = 0; i < 15; ++i)
        blk[4 + i] = static_cast<unsigned char>(kVersionKey[i]);
    const std::size_t f = 20;
    detail::Put32(blk, f + 0, kFixedFileInfoSignature);
    detail::Put32(blk, f + 4, 0x00010000);
    detail::Put32(blk, f + 8, std::uint32_t(a) << 16 | b);
    detail::Put32(blk, f + 12, std::uint32_t(c) << 16 | d);
    detail::Put32(blk, f + 16, std::uint32_t(a) << 16 | b);
    detail::Put32(blk, f + 20, std::uint32_t(c) << 16 | d);
    return blk;
}

}  // namespace vardolin::res
