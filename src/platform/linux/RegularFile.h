#pragma once
// Files the program reads whole and replaces whole (the settings store,
// Ports.dat, the autostart entry). A named pipe, a device or a socket at such
// a path must neither stall the program (opening a FIFO for reading waits
// for a writer, a device may never end) nor be replaced by a save.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vardolin::platform {

struct ReadFailure {
    int error = 0;       // errno; ENOENT when there is no file
    std::string reason;  // the system's words, or what the path is instead of a file
};

// What the program reads whole is small; a bigger file (a sparse one of
// terabytes costs its maker nothing) is refused, never read into memory.
inline constexpr std::size_t kMaxReadBytes = 16u * 1024 * 1024;

// The whole regular file at path (links followed, but for root, who reads
// no link at the name). The open never waits, and anything other than a
// regular file is refused before a byte is read, as is a file over limit
// bytes (EFBIG), also one that grows past it while it is read.
std::optional<ReadFailure> ReadRegularFile(const std::string& path, std::string& out,
                                           std::size_t limit = kMaxReadBytes);

// Why the existing path (links followed) is not a regular file that a save
// may replace; "" for a regular file or a path where nothing is.
std::string NotRegularReason(const std::string& path);

// Replaces the file at path with data in one step, following no link: the
// folder is opened O_DIRECTORY|O_NOFOLLOW (made, 0755, when missing) and the
// temporary ".NAME.XXXXXX" made in it with O_CREAT|O_EXCL|O_NOFOLLOW and
// the final mode, written, synced and renamed over the name relative to the
// folder, whose entry is synced too. A link, a folder, a FIFO or a device at
// the name is never replaced (nor followed). Run as root, it writes only
// into a folder that is root's and that no one else may change (written by
// group or others only with the sticky bit), so that root never acts where
// another user chose. mode is the file's mode; a non-root save keeps the
// mode of the file it replaces. Temporaries of killed saves (a few seconds
// old, locked by no one) are removed. 0, or errno with the reason (the file
// or folder and the system's words) in why.
int ReplaceRegularFile(const std::string& path, const std::string& data, mode_t mode, std::string& why);

}  // namespace vardolin::platform
