/*
 * Walks from the ELF header to the section header table, then to the section name table, and
 * compares names until one matches. Only these three pieces are read into memory; the section's
 * own bytes are left to the caller, who gets their offset and size. All reads go through one
 * bounds-checked helper using pread, so the descriptor's file position does not move, and it stays
 * open. A malformed file and a missing section give the same empty result.
 */
#include "platform/linux/ElfSection.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vardolin::platform::linux_impl {
namespace {

bool ReadAt(int fd, std::uint64_t off, void* buf, std::size_t len, std::uint64_t fileSize)
{
    // Subtracting after the first test avoids the sum off + len, which could wrap around for a
    // huge offset and pass the check.
    if (off > fileSize || len > fileSize - off)
        return false;
    auto* p = static_cast<char*>(buf);
    while (len > 0) {
        const ssize_t n = pread(fd, p, len, off_t(off));
        // Zero means the file shrank after its size was taken; without this test the loop would
        // never end.
        if (n <= 0)
            return false;
        p += n;
        off += std::uint64_t(n);
        len -= std::size_t(n);
    }
    return true;
}

// Builds numbers byte by byte, so the buffer needs no alignment. With swap false the bytes 34 12
// (hex) give 0x1234; with swap true they give 0x3412.
struct Reader {
    bool swap;
    std::uint16_t U16(const unsigned char* p) const
    {
        return swap ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::uint32_t U32(const unsigned char* p) const
    {
        return swap ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                    : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    }
    std::uint64_t U64(const unsigned char* p) const
    {
        return swap ? (std::uint64_t(U32(p)) << 32 | U32(p + 4)) : (std::uint64_t(U32(p + 4)) << 32 | U32(p));
    }
};

struct Section {
    std::uint32_t name;
    std::uint64_t offset, size;
    std::uint32_t type;
};

}  // namespace

std::optional<SectionSpan> FindElfSection(int fd, const std::string& name)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const std::uint64_t fileSize = std::uint64_t(st.st_size);

    unsigned char ident[EI_NIDENT];
    if (!ReadAt(fd, 0, ident, sizeof ident, fileSize) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    const bool is64 = ident[EI_CLASS] == ELFCLASS64;
    if (!is64 && ident[EI_CLASS] != ELFCLASS32)
        return std::nullopt;
    if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)
        return std::nullopt;
    const bool hostLittle = [] {
        const std::uint16_t one = 1;
        return *reinterpret_cast<const unsigned char*>(&one) == 1;
    }();
    const Reader r{(ident[EI_DATA] == ELFDATA2LSB) != hostLittle};

    unsigned char eh[64];
    const std::size_t ehSize = is64 ? 64 : 52;
    if (!ReadAt(fd, 0, eh, ehSize, fileSize))
        return std::nullopt;
    const std::uint64_t shoff = is64 ? r.U64(eh + 40) : r.U32(eh + 32);
    const std::uint16_t shentsize = r.U16(eh + (is64 ? 58 : 46));
    const std::uint16_t shnum = r.U16(eh + (is64 ? 60 : 48));
    const std::uint16_t shstrndx = r.U16(eh + (is64 ? 62 : 50));
    const std::size_t minEntry = is64 ? 64 : 40;
    // Entries may be larger than the known layout, as the table is stepped by shentsize, but not
    // smaller, or the field reads below would run past the last one.
    if (shnum == 0 || shentsize < minEntry || shstrndx >= shnum)
        return std::nullopt;
    if (shoff > fileSize || std::uint64_t(shnum) * shentsize > fileSize - shoff)
        return std::nullopt;

    std::vector<unsigned char> table(std::size_t(shnum) * shentsize);
    if (!ReadAt(fd, shoff, table.data(), table.size(), fileSize))
        return std::nullopt;
    // The index must be below shnum, because the lambda does not check it.
    auto section = [&](std::size_t i) {
        const unsigned char* p = table.data() + i * shentsize;
        Section s{};
        s.name = r.U32(p);
        s.type = r.U32(p + 4);
        s.offset = is64 ? r.U64(p + 24) : r.U32(p + 16);
        s.size = is64 ? r.U64(p + 32) : r.U32(p + 20);
        return s;
    };

    const Section strtab = section(shstrndx);
    // The name table is loaded whole, so its size is capped at 16 MB (1 << 24 bytes) before the
    // vector is allocated.
    if (strtab.offset > fileSize || strtab.size > fileSize - strtab.offset || strtab.size > (1u << 24))
        return std::nullopt;
    std::vector<char> names(std::size_t(strtab.size));
    if (!ReadAt(fd, strtab.offset, names.data(), names.size(), fileSize))
        return std::nullopt;

    for (std::size_t i = 0; i < shnum; ++i) {
        const Section s = section(i);
        // A NOBITS section, such as .bss, occupies no bytes in the file, so its offset and size
        // describe nothing that could be read.
        if (s.name >= names.size() || s.type == SHT_NOBITS)
            continue;
        const std::size_t maxLen = names.size() - s.name;
        const std::size_t len = strnlen(names.data() + s.name, maxLen);
        // A length equal to maxLen means no terminator was found before the table's end. The
        // compare covers the full name, so .text does not match .text.hot.
        if (len == maxLen || name.compare(0, std::string::npos, names.data() + s.name, len) != 0)
            continue;
        // A matching section that reaches past the file's end stops the search; later sections of
        // the same name are not tried.
        if (s.offset > fileSize || s.size > fileSize - s.offset)
            return std::nullopt;
        return SectionSpan{s.offset, s.size};
    }
    return std::nullopt;
}

}  // namespace vardolin::platform::linux_impl
