// The comma-text reader meets registry values and "Ports.dat" lines that a
// user or another program may have written: it must never crash, and what the
// writer makes of the items it reads must read back to the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/CommaText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vardolin::config;
    const auto items = ReadCommaText(std::string_view(reinterpret_cast<const char*>(data), size));
    // A NUL inside an item cannot come out of the reader, so the round trip holds.
    if (ReadCommaText(WriteCommaText(items)) != items)
        std::abort();
    return 0;
}
