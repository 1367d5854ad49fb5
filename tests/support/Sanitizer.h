#pragma once
// Memory figures the tests bound, as this build's allocator has them. Under
// AddressSanitizer a freed block waits in a quarantine (256 MiB by default)
// before it is used again, and every block carries redzones and shadow: the
// resident memory of the same live data is larger, and a flood that frees
// what it allocated looks like growth. Tests that bound memory ask here.
#include <cstdlib>
#include <fstream>
#include <string>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (GCC's packages leave
// out its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vardolin::testsupport {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// The resident memory of a process in KiB (-1 when it cannot be read).
inline long ResidentKiBOf(const std::string& pid = "self")
{
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// This process's live data in KiB: the heap in use under AddressSanitizer
// (its quarantine and shadow left out), else the resident memory.
inline long LiveKiB()
{
#if defined(__SANITIZE_ADDRESS__)
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return ResidentKiBOf();
#endif
}

// The ASAN_OPTIONS for a child whose resident memory a test bounds: the
// run's own with no quarantine, so that a freed block is free again.
inline std::string UnquarantinedAsanOptions()
{
    const char* own = std::getenv("ASAN_OPTIONS");
    std::string options = own != nullptr ? own : "";
    if (!options.empty())
        options += ':';
    return options + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

// A bound on a child's resident growth for live data of `kib`: twice that
// under AddressSanitizer, whose redzones and shadow come with every block.
inline long ResidentGrowthBoundKiB(long kib) { return kAddressSanitizer ? 2 * kib : kib; }

}  // namespace vardolin::testsupport
