// The text listing of smbstatus -L carries names that clients chose: the
// reader never crashes, refuses with a reason and nothing handed back, and
// what it accepts is consistent: each open lies under a known share path,
// no open holds a line break, and the same text gives the same reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/SambaReading.h"

using namespace vardolin::platform::samba;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The shares of the real samples, and a pair where one path is another
    // followed by the column gap.
    static const std::vector<std::string> shares = {"/tmp/rd/srv/share", "/tmp/rd/srv/share/sub", "/srv/a",
                                                    "/srv/a   b"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Open> opens;
    std::string why;
    if (!ParseLockedFiles(text, shares, opens, why)) {
        if (why.empty() || !opens.empty())
            std::abort();
        return 0;
    }
    for (const Open& o : opens) {
        bool under = false;
        for (const std::string& s : shares)
            under = under || o.path.compare(0, s.size() + 1, s + "/") == 0;
        if (!under || o.path.find('\n') != std::string::npos || o.uid < -1)
            std::abort();
    }
    std::vector<Open> again;
    if (!ParseLockedFiles(text, shares, again, why) || again != opens)
        std::abort();
    return 0;
}
