#pragma once
// Files the program reads whole and replaces whole (the settings store,
// Ports.dat, the autostart entry). A named pipe, a device or a socket at such
// a path must neither stall the program (opening a FIFO for reading waits
// for a writer, a device may never end) nor be replaced by a save.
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

// The whole regular file at path (links followed). The open never waits,
// and anything other than a regular file is refused before a byte is read,
// as is a file over limit bytes (EFBIG), also one that grows past it while
// it is read.
std::optional<ReadFailure> ReadRegularFile(const std::string& path, std::string& out,
                                           std::size_t limit = kMaxReadBytes);

// Why the existing path (links followed) is not a regular file that a save
// may replace; "" for a regular file or a path where nothing is.
std::string NotRegularReason(const std::string& path);

}  // namespace vardolin::platform
