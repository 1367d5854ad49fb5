#include "res/VersionText.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Os.h"
#include "platform/VersionInfo.h"
#include "res/VersionBlock.h"

namespace vardolin::res {
namespace {

std::uint16_t U16(const unsigned char* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t U32(const unsigned char* p) { return std::uint32_t(U16(p)) | std::uint32_t(U16(p + 2)) << 16; }

std::string Format(std::uint32_t ms, std::uint32_t ls)
{
    std::string text = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + " build " +
                       std::to_string(ls & 0xFFFF);
    switch (ls >> 16) {
    case 1: text += " final"; break;
    case 2: text += " beta"; break;
    default: break;
    }
    return text;
}

}  // namespace

std::string VersionTextOfBlock(const unsigned char* b, std::size_t size)
{
    std::string text;
    // The block's own length may not claim less than the parts read here nor
    // more than was handed over: a block whose lengths lie is no block.
    if (b == nullptr || size < 4)
        return text;
    const std::size_t claimed = U16(b);
    if (claimed > size)
        return text;

    // 16-bit layout: ANSI key at offset 4.
    if (claimed >= 44 && b[3] == 0 && b[2] != 0 && std::memcmp(b + 4, kVersionKey, 15) == 0 &&
        U32(b + 20) == kFixedFileInfoSignature)
        text = Format(U32(b + 36), U32(b + 40));

    // 32-bit layout: wide key at offset 6; a match wins over the 16-bit one.
    if (claimed >= 64 && U16(b + 4) == 0 && U16(b + 2) != 0 && U32(b + 40) == kFixedFileInfoSignature) {
        bool key = true;
        for (std::size_t i = 0; i < 15 && key; ++i)
            key = U16(b + 6 + 2 * i) == static_cast<unsigned char>(kVersionKey[i]);
        if (key)
            text = Format(U32(b + 56), U32(b + 60));
    }
    return text;
}

std::string VersionText(const std::string& path)
{
    auto& vi = platform::Use<platform::VersionInfo>();
    const std::uint32_t size = vi.GetFileVersionInfoSizeA(path);
    if (size == 0)
        return {};
    std::vector<unsigned char> block(size);
    if (!vi.GetFileVersionInfoA(path, 0, size, block.data()))
        return {};
    return VersionTextOfBlock(block.data(), block.size());
}

std::string OwnVersionText() { return VersionText(platform::Use<platform::Os>().ExecutablePath()); }

}  // namespace vardolin::res
