// The answer of smbstatus --json carries names and paths that clients chose:
// the reader never crashes, and what it accepts is consistent: every open is
// counted at exactly one session of its process and user (or none), and the
// counts add up to the opens that found a session.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/SambaStatus.h"

using namespace vardolin::platform::samba;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string json(reinterpret_cast<const char*>(data), size);
    Snapshot snap;
    std::string why;
    if (!ParseStatus(json, snap, why)) {
        if (why.empty() || !snap.sessions.empty() || !snap.opens.empty())
            std::abort();  // a refusal says why and hands back nothing
        return 0;
    }
    std::uint64_t matched = 0;
    for (const Open& o : snap.opens)
        for (const Session& s : snap.sessions)
            if (s.server == o.server && s.uid == o.uid) {
                ++matched;
                break;
            }
    std::uint64_t counted = 0;
    for (const Session& s : snap.sessions) {
        if (s.uid < 0 || s.username == "(auth in progress)")
            std::abort();  // sessions still logging in are left out
        counted += s.numOpens;
    }
    if (counted != matched)
        std::abort();
    // Same input, same reading.
    Snapshot again;
    if (!ParseStatus(json, again, why) || again.sessions.size() != snap.sessions.size() ||
        again.opens.size() != snap.opens.size())
        std::abort();
    return 0;
}
