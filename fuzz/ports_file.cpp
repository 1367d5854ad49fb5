// "Ports.dat" is a text file beside the executable that anyone may have
// edited: reading it never crashes, every row has the three columns, and the
// rows a save keeps (number and name set) read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/PortNames.h"

using namespace vardolin::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto rows = ParsePortsFile(bytes);
    std::vector<TextTable::Row> kept;
    for (const auto& r : rows) {
        if (r.size() != 3)
            std::abort();
        if (!r[pcNumber].empty() && !r[pcName].empty())
            kept.push_back(r);
    }
    // The reader drops every CR and splits at LF, so no item can hold a line
    // end: the rows a save keeps must read back exactly.
    const std::string saved = FormatPortsFile(rows);
    const auto again = ParsePortsFile(saved);
    if (again != kept)
        std::abort();
    if (FormatPortsFile(again) != saved)
        std::abort();  // a second save writes the same bytes
    return 0;
}
