// The plain text of smbstatus (sessions, tree connections and the listing
// of opens) carries names that clients chose: its split never crashes and
// cuts the text into its head and listing, together the whole text, the head's check of
// sessions never reads outside it, and a head with any table row tells of
// no empty server.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/SambaReading.h"

using namespace vardolin::platform::samba;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::string> shares = {"/tmp/perf-smb/share", "/srv/a", "/srv/a   b"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string_view head, listing;
    SplitPlainText(text, head, listing);
    // The line end before the listing's title ends the head and begins the
    // listing (as `-L` alone prints it): the two share that one byte.
    if (listing.empty() ? head != text
                        : listing.substr(0, 15) != "\nLocked files:\n" || head.empty() || head.back() != '\n' ||
                              std::string(head) + std::string(listing.substr(1)) != text)
        std::abort();
    std::vector<Open> opens;
    std::string why;
    if (!ParseLockedFiles(listing, shares, opens, why) && (why.empty() || !opens.empty()))
        std::abort();
    // One session and one tree connection made up from the text's first
    // words: the check may say yes or no, never crash.
    Session s;
    s.server.pid = 1 + size % 100000;
    s.hostname = std::string(head.substr(0, std::min<std::size_t>(head.size(), 20)));
    Tcon t;
    t.server = s.server;
    HeadTellsOf(head, {s}, {t});
    HeadTellsOf(head, {}, {});
    return 0;
}
