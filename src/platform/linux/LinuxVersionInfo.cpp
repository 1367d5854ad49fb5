/*
 * Reads the version block that a program file carries in the ELF section named by
 * kVersionSectionName. A caller asks for the size, provides a buffer and then has the bytes
 * copied. Each call opens the file and finds the section again, so nothing is kept between the
 * two.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/VersionInfo.h"
#include "platform/linux/ElfSection.h"

namespace vardolin::platform {
namespace {

// A version block is a few hundred bytes; anything larger is not one.
constexpr std::uint64_t kMaxBlock = 64 * 1024;

class Fd {
public:
    explicit Fd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

class LinuxVersionInfo final : public VersionInfo {
public:
    std::uint32_t GetFileVersionInfoSizeA(const std::string& path) override
    {
        Fd fd(path);
        if (fd.get() < 0)
            return 0;
        auto span = linux_impl::FindElfSection(fd.get(), kVersionSectionName);
        // Zero stands for every failure: a missing section, an empty one or one above kMaxBlock,
        // just like a file that does not open.
        if (!span || span->size == 0 || span->size > kMaxBlock)
            return 0;
        return std::uint32_t(span->size);
    }

    bool GetFileVersionInfoA(const std::string& path, std::uint32_t, std::uint32_t len, void* data) override
    {
        Fd fd(path);
        if (fd.get() < 0 || data == nullptr)
            return false;
        auto span = linux_impl::FindElfSection(fd.get(), kVersionSectionName);
        if (!span || span->size == 0 || span->size > kMaxBlock)
            return false;
        // len caps the copy: 100 with a 300-byte section copies the first 100 bytes.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(len, span->size));
        std::size_t done = 0;
        while (done < n) {
            const ssize_t got = pread(fd.get(), static_cast<char*>(data) + done, n - done, off_t(span->offset + done));
            // Zero means the file ends before the section does; data may be partly written by
            // then.
            if (got <= 0)
                return false;
            done += std::size_t(got);
        }
        return true;
    }
};

}  // namespace

template <>
VersionInfo& SystemInstance<VersionInfo>()
{
    static LinuxVersionInfo info;
    return info;
}

}  // namespace vardolin::platform
