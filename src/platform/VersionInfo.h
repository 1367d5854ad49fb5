#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Seam.h"

namespace vardolin::platform {

// Reads the version block (VS_VERSION_INFO) embedded in an executable file.
// On Linux the block lives in its own ELF section of the file.
class VersionInfo {
public:
    virtual ~VersionInfo() = default;
    // Size of the file's version block, 0 when it has none.
    virtual std::uint32_t GetFileVersionInfoSizeA(const std::string& path) = 0;
    // Copies at most len bytes of the block into data; false on failure.
    virtual bool GetFileVersionInfoA(const std::string& path, std::uint32_t handle, std::uint32_t len, void* data) = 0;
};

template <>
VersionInfo& SystemInstance<VersionInfo>();

// The ELF section that carries the block.
inline constexpr const char* kVersionSectionName = ".vs_version_info";

}  // namespace vardolin::platform
