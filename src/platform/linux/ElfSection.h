#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace vardolin::platform::linux_impl {

struct SectionSpan {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Finds a named section in an ELF file (32 or 64 bit, either byte order)
// without reading the whole file. Every offset and length taken from the file
// is checked against the file's size, so a truncated or lying file gives
// nothing rather than a read outside it.
std::optional<SectionSpan> FindElfSection(int fd, const std::string& name);

}  // namespace vardolin::platform::linux_impl
