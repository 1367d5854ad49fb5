#pragma once
#include <cstdlib>
#include <string>

namespace vardolin::service {

inline constexpr const char* kDefaultSocketPath = "/run/vardolin/vardolin.sock";

// Where the service listens and windows look for it: VARDOLIN_SERVICE_SOCKET
// when set and not empty, else the default.
inline std::string SocketPath()
{
    const char* moved = std::getenv("VARDOLIN_SERVICE_SOCKET");
    return moved != nullptr && *moved != '\0' ? std::string(moved) : std::string(kDefaultSocketPath);
}

}  // namespace vardolin::service
