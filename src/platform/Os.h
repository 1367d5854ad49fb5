#pragma once
#include <cstdint>
#include <string>

#include "platform/Seam.h"

namespace vardolin::platform {

class Os {
public:
    virtual ~Os() = default;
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
