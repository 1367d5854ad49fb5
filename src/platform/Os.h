#pragma once
#include <cstdint>
#include <string>

#include "platform/Seam.h"

namespace vardolin::platform {

// OSVERSIONINFOA as the engine fills and reads it.
struct OsVersionInfo {
    std::uint32_t dwOSVersionInfoSize = 0;
    std::uint32_t dwMajorVersion = 0;
    std::uint32_t dwMinorVersion = 0;
    std::uint32_t dwBuildNumber = 0;
    std::uint32_t dwPlatformId = 0;
    char szCSDVersion[128] = {};
};

constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;

class Os {
public:
    virtual ~Os() = default;
    // False when the query fails; the size field must be 148 on entry.
    virtual bool GetVersionExA(OsVersionInfo& info) = 0;
    // The real path of the running executable (symbolic links resolved).
    virtual std::string ExecutablePath() = 0;
    // The program name of a running process (what Windows' process snapshot
    // calls its image name; Linux's command name, "python3"); "" when the
    // process is gone or may not be looked at.
    virtual std::string ProcessName(std::uint32_t pid) = 0;
};

template <>
Os& SystemInstance<Os>();

}  // namespace vardolin::platform
