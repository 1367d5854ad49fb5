#include "platform/linux/RegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <ctime>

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
    // Root reads no link at the name: what it names may be anyone's choice
    // of file (/etc/shadow), whose lines a parse error would echo.
    const bool asRoot = ::geteuid() == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (asRoot ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (errno == ELOOP && asRoot)
            return ReadFailure{ELOOP, "Is a symbolic link, which root does not follow"};
        return FromErrno(errno);
    }
    struct stat st {};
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    return KindReason(st.st_mode);
}

namespace {

// A descriptor closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string Parent(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Reason(const std::string& path, int e) { return path + ": " + std::strerror(e); }

// mkdir -p; errno is left set on failure.
bool MakeDirs(const std::string& path)
{
    struct stat st {};
    if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return true;
    if (!MakeDirs(Parent(path)))
        return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

constexpr std::size_t kTemporaryTail = 6;
constexpr char kTailAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool IsOwnTemporary(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + kTemporaryTail || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A save killed between creating its temporary file and the rename leaves
// ".NAME.XXXXXX" behind. Each save removes those of earlier saves: only our
// own pattern, only regular files no writer holds locked (a writer locks its
// file from the moment it creates it) and only ones a few seconds old, so
// that a save running at this moment in another copy is never disturbed.
constexpr std::time_t kStaleSeconds = 2;

void RemoveStaleTemporaries(int dirFd, const std::string& prefix)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        if (!IsOwnTemporary(entry, prefix))
            continue;
        Fd fd(::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0)
            continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + kStaleSeconds <= now &&
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry.c_str(), 0);
    }
    ::closedir(d);
}

// A temporary of our pattern, made exclusively in the folder with the mode.
int MakeTemporary(int dirFd, const std::string& prefix, mode_t mode, std::string& name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTemporaryTail];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
            return -1;
        name = prefix;
        for (const unsigned char r : random)
            name += kTailAlphabet[r % (sizeof kTailAlphabet - 1)];
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Why what is at the name may not be replaced; "" for a regular file or
// nothing. The name's own entry is looked at, never what a link names.
std::string NotReplaceableReason(int dirFd, const std::string& name, struct stat& st, bool& exists)
{
    exists = false;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    exists = true;
    if (S_ISLNK(st.st_mode))
        return "Is a symbolic link, which a save does not follow";
    return S_ISREG(st.st_mode) ? std::string() : KindReason(st.st_mode);
}

}  // namespace

int ReplaceRegularFile(const std::string& path, const std::string& data, mode_t mode, std::string& why)
{
    const std::string dir = Parent(path);
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        why = Reason(path, EISDIR);
        return EISDIR;
    }
    if (!MakeDirs(dir)) {
        const int e = errno;
        why = Reason(dir, e);
        return e;
    }
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0) {
        const int e = errno;
        why = e == ELOOP ? dir + ": Is a symbolic link, which a save does not follow" : Reason(dir, e);
        return e;
    }
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        struct stat ds {};
        if (::fstat(dirFd.get(), &ds) != 0) {
            const int e = errno;
            why = Reason(dir, e);
            return e;
        }
        if (ds.st_uid != 0) {
            why = dir + ": the folder is not root's, so root does not write into it";
            return EPERM;
        }
        if ((ds.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (ds.st_mode & S_ISVTX) == 0) {
            why = dir + ": others may change the folder (insecure permissions), so root does not write into it";
            return EPERM;
        }
    }
    struct stat old {};
    bool exists = false;
    if (const std::string kind = NotReplaceableReason(dirFd.get(), name, old, exists); !kind.empty()) {
        why = path + ": " + kind;
        return EINVAL;
    }
    // Root's file gets its final mode whatever the old one was (an older
    // install's 0664 is mended); a user's save keeps the mode they chose.
    const mode_t finalMode = (!asRoot && exists) ? (old.st_mode & 07777) : mode;
    const std::string prefix = "." + name + ".";
    RemoveStaleTemporaries(dirFd.get(), prefix);
    std::string tmp;
    Fd fd(MakeTemporary(dirFd.get(), prefix, finalMode & 0777, tmp));
    if (fd.get() < 0) {
        const int e = errno;
        why = Reason(dir, e);
        return e;
    }
    ::flock(fd.get(), LOCK_EX);  // released by close, or by the kernel if we are killed
    // The umask narrowed the mode at the creation; the final one is set
    // before a byte is written.
    bool ok = ::fchmod(fd.get(), finalMode) == 0 && WriteAll(fd.get(), data) && ::fsync(fd.get()) == 0;
    int e = errno;
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        e = errno;
    }
    // Looked at again just before the rename: what was put there meanwhile
    // is someone's on purpose and stays.
    if (ok) {
        if (const std::string kind = NotReplaceableReason(dirFd.get(), name, old, exists); !kind.empty()) {
            ::unlinkat(dirFd.get(), tmp.c_str(), 0);
            why = path + ": " + kind;
            return EINVAL;
        }
    }
    if (ok && ::renameat(dirFd.get(), tmp.c_str(), dirFd.get(), name.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlinkat(dirFd.get(), tmp.c_str(), 0);
        why = Reason(path, e);
        return e;
    }
    // The rename itself must reach the disk too.
    ::fsync(dirFd.get());
    return 0;
}

}  // namespace vardolin::platform
