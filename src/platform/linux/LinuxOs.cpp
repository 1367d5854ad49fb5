/*
 * Answers questions about the host from what Linux offers: the kernel release from uname, and the
 * path of the running program and the names of other processes from /proc. The object has no
 * fields, so the calls depend on no order.
 */
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/Os.h"

namespace vardolin::platform {
namespace {

class LinuxOs final : public Os {
public:
    bool GetVersionExA(OsVersionInfo& info) override
    {
        if (info.dwOSVersionInfoSize != 148)
            return false;
        // Linux stands in the NT family: the server functions, the event log
        // and the IP helper all exist here.
        info.dwPlatformId = VER_PLATFORM_WIN32_NT;
        utsname u{};
        if (uname(&u) == 0) {
            unsigned major = 0, minor = 0, build = 0;
            // sscanf stops at the first part that does not match, so "6.8.0-45-generic" gives 6, 8
            // and 0, while "6.8-rc1" leaves build at its initial 0.
            std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
            info.dwMajorVersion = major;
            info.dwMinorVersion = minor;
            info.dwBuildNumber = build;
            std::snprintf(info.szCSDVersion, sizeof info.szCSDVersion, "%s", u.release);
        }
        return true;
    }

    std::string ExecutablePath() override
    {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : p.string();
    }

    std::string ProcessName(std::uint32_t pid) override
    {
        if (pid == 0)
            return {};
        char path[32];
        std::snprintf(path, sizeof path, "/proc/%u/comm", pid);
        std::FILE* f = std::fopen(path, "re");
        if (f == nullptr)
            return {};
        char name[64] = {};
        const std::size_t n = std::fread(name, 1, sizeof name - 1, f);
        std::fclose(f);
        std::string text(name, n);
        // The kernel ends comm with a newline, which is not part of the name.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
};

}  // namespace

template <>
Os& SystemInstance<Os>()
{
    static LinuxOs os;
    return os;
}

}  // namespace vardolin::platform
