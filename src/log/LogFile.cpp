#include "log/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "res/LogTexts.h"
#include "res/Texts.h"

namespace vardolin::log {

namespace {

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// The folder as open(2) takes it: no trailing '/', which would make the
// kernel follow a link at the folder's own name despite O_NOFOLLOW.
std::string FolderForOpen(const std::string& folder)
{
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return f.empty() ? std::string(".") : f;
}

AppendFailure Failure(std::string where, int error, bool notMade)
{
    return AppendFailure{std::move(where), error, std::strerror(error), notMade};
}

// Writes all of data at the end of fd; false with errno on the first
// failure (a full disk takes part and then refuses the rest).
bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    for (int zeros = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && errno != EINTR) {
            return false;
        } else if (n == 0 && ++zeros > 3) {
            errno = ENOSPC;
            return false;
        }
    }
    return true;
}

std::string FilePath(const std::string& folder, const std::string& name)
{
    return (folder.empty() ? std::string() : folder.back() == '/' ? folder : folder + "/") + name;
}

}  // namespace

std::string InsecureFolderReason(unsigned ownerUid, unsigned mode)
{
    if (ownerUid != 0)
        return res::Tr(res::sLogFolderNotRoots);
    if ((mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0)
        return res::Tr(res::sLogFolderWritableByOthers);
    return {};
}

bool RootChecks() { return ::geteuid() == 0; }

int OpenLogFolder(const std::string& folder, const std::string& name, bool rootChecks, AppendFailure& failure)
{
    const std::string dirPath = FolderForOpen(folder);
    // O_NOFOLLOW on the folder too: a folder replaced by a link to another
    // place is refused, not written through.
    const int fd = ::open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        failure = Failure(FilePath(folder, name), errno, true);
        return -1;
    }
    if (!rootChecks)
        return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        failure = Failure(FilePath(folder, name), errno, true);
        ::close(fd);
        return -1;
    }
    if (std::string why = InsecureFolderReason(unsigned(st.st_uid), unsigned(st.st_mode)); !why.empty()) {
        failure = AppendFailure{dirPath, EPERM, std::move(why), true};
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<AppendFailure> AppendWholeLine(const std::string& folder, const std::string& name,
                                             const std::string& line, bool rootChecks)
{
    const std::string filePath = FilePath(folder, name);
    AppendFailure failure;
    const Fd dir(OpenLogFolder(folder, name, rootChecks, failure));
    if (dir.fd < 0)
        return failure;
    // O_NONBLOCK: a FIFO planted at the name fails at once instead of
    // holding the writer; on a regular file it changes nothing.
    const Fd file(::openat(dir.fd, name.c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0640));
    if (file.fd < 0) {
        const int error = errno;
        struct stat st {};
        const bool there = ::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        return Failure(filePath, error, !there);
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        return Failure(filePath, errno, false);
    if (!S_ISREG(st.st_mode))
        return Failure(filePath, EINVAL, false);
    if (line.empty())
        return std::nullopt;
    if (WriteAll(file.fd, line))
        return std::nullopt;
    const int error = errno;
    // Whole or missing: what the disk took of the line goes again. Another
    // writer appending to the same file in this instant is no case of ours
    // (each run names its own file).
    if (::ftruncate(file.fd, st.st_size) != 0) {
        const std::string end = "\r\n";
        (void)WriteAll(file.fd, end);
    }
    return Failure(filePath, error, false);
}

}  // namespace vardolin::log
