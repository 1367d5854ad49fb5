#pragma once
#include <cstdint>

namespace vardolin::platform {

// The Win32 result codes the platform layers give, in one place so that any
// layer's header can be used beside any other.
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
inline constexpr std::uint32_t NO_ERROR = 0;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
// A server's answer that was cut off or did not parse: it says nothing about
// who is connected, so nothing may be taken as gone because of it.
inline constexpr std::uint32_t ERROR_INVALID_DATA = 13;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_UNEXP_NET_ERR = 59;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_DISK_FULL = 112;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_CAN_NOT_COMPLETE = 1003;
inline constexpr std::uint32_t ERROR_BADDB = 1009;  // the registry store's file does not parse
inline constexpr std::uint32_t ERROR_CANTWRITE = 1013;
inline constexpr std::uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;  // no monitor service answers
inline constexpr std::uint32_t ERROR_NOT_FOUND = 1168;

}  // namespace vardolin::platform
