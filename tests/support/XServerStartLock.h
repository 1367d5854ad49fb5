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
#include <string>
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

// A display number no X server uses, for one started while the lock is held:
// with -displayfd alone every Xvfb takes :0, as each looks only at the
// sockets of its own network namespace, and those that share one (or its
// socket folder) then reach each other's server. Numbers from 100 on, where
// an X server started by hand or by a desktop is not; the first whose socket
// and lock file are both absent, starting at a place of this process's own.
inline int FreeDisplayNumber()
{
    const int first = 100 + int(::getpid() % 800);
    for (int i = 0; i < 1000; ++i) {
        const int n = 100 + (first - 100 + i) % 1000;
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n),
                          lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (::access(socket.c_str(), F_OK) != 0 && ::access(lock.c_str(), F_OK) != 0)
            return n;
    }
    return -1;
}

}  // namespace vardolin::testsupport
