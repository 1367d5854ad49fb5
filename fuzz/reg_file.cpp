// The registry store's file may have been edited by hand or cut short: the
// parser must never crash, and whatever it accepts must survive a save and a
// fresh load unchanged, or the next save would lose or alter settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/RegFile.h"

using namespace vardolin::platform::regfile;

namespace {
bool SameHive(const Hive& a, const Hive& b)
{
    if (a.keys.size() != b.keys.size())
        return false;
    for (std::size_t i = 0; i < a.keys.size(); ++i) {
        const Key& x = a.keys[i];
        const Key& y = b.keys[i];
        if (x.path != y.path || x.values.size() != y.values.size())
            return false;
        for (std::size_t j = 0; j < x.values.size(); ++j)
            if (x.values[j].name != y.values[j].name || !(x.values[j].data == y.values[j].data))
                return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Hive first;
    if (Parse(text, first))
        return 0;
    const std::string saved = Format(first);
    Hive second;
    if (auto err = Parse(saved, second)) {
        std::fprintf(stderr, "saved file does not load: line %d: fault %d %s\n", err->line, int(err->fault),
                     err->detail.c_str());
        std::abort();
    }
    if (!SameHive(first, second)) {
        std::fprintf(stderr, "saved file loads to other values\n");
        std::abort();
    }
    // Saving what was loaded again gives the same bytes: a save is stable.
    if (Format(second) != saved)
        std::abort();
    return 0;
}
