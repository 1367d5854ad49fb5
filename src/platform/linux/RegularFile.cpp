#include "platform/linux/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace vardolin::platform {

namespace {
// The reason for a path whose mode is not a regular file's.
std::string KindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "Is a named pipe, not a regular file";
    if (S_ISSOCK(mode))
        return "Is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Is a device, not a regular file";
    return "Is not a regular file";
}

ReadFailure FromErrno(int e) { return ReadFailure{e, std::strerror(e)}; }

ReadFailure TooLarge(std::size_t limit)
{
    return ReadFailure{EFBIG, "File too large: over " + std::to_string(limit / (1024 * 1024)) + " MiB"};
}
}  // namespace

std::optional<ReadFailure> ReadRegularFile(const std::string& path, std::string& out, std::size_t limit)
{
    out.clear();
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; on a
    // regular file it changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return FromErrno(errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return FromErrno(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadFailure{S_ISDIR(st.st_mode) ? EISDIR : EINVAL, KindReason(st.st_mode)};
    }
    if (st.st_size > 0 && std::uintmax_t(st.st_size) > limit) {
        ::close(fd);
        return TooLarge(limit);
    }
    if (st.st_size > 0)
        out.reserve(std::size_t(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            out.clear();
            return FromErrno(e);
        }
        if (n == 0)
            break;
        if (out.size() + std::size_t(n) > limit) {
            ::close(fd);
            out.clear();
            return TooLarge(limit);
        }
        out.append(buf, std::size_t(n));
    }
    ::close(fd);
    return std::nullopt;
}

std::string NotRegularReason(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return KindReason(st.st_mode);
}

}  // namespace vardolin::platform
