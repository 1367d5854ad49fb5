// The version block comes from a file: whatever its bytes, the parser reads
// only inside the buffer it was given (ASan watches) and never crashes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "res/VersionText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A copy of exactly `size` bytes, so any read past the end is caught.
    std::vector<unsigned char> block(data, data + size);
    (void)vardolin::res::VersionTextOfBlock(block.data(), block.size());
    return 0;
}
