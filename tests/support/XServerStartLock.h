#pragma once
// One lock across the machine for starting X servers: Xvfb instances that
// start at the same moment race for the keymap they compile into the same
// place ("XKB: Failed to compile keymap"). A test program holds it from
// before its Xvfb starts until the server takes connections and its window
// manager runs; the servers then run side by side.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vardolin::testsupport {

class XServerStartLock {
public:
    // Waits at most `bound` for the lock; without it (a lock file that
    // cannot be opened, or a holder that never lets go) the server starts
    // all the same, and Held() says so.
    explicit XServerStartLock(std::chrono::milliseconds bound = std::chrono::minutes(5))
    {
        // Close-on-exec: the X server and window manager started under the
        // lock must not inherit it.
        fd_ = ::open(kPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0)
            fd_ = ::open(kPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0)
            return;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!(held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~XServerStartLock() { Release(); }
    XServerStartLock(const XServerStartLock&) = delete;
    XServerStartLock& operator=(const XServerStartLock&) = delete;

    bool Held() const { return held_; }
    void Release()
    {
        if (fd_ >= 0)
            ::close(fd_);  // lets go of the lock
        fd_ = -1;
        held_ = false;
    }

private:
    static constexpr const char* kPath = "/tmp/vardolin-xserver-start.lock";
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace vardolin::testsupport
