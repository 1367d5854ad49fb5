/*
 * Makes the two reduced forms of a Reading, each started empty and then filled with selected
 * values.
 */
#include "service/ServerReading.h"

#include <utility>

namespace vardolin::service {

using namespace platform;

Reading RestrictedView(const Reading& full)
{
    Reading r;
    r.level = ReadingLevel::Restricted;
    r.takenAt = full.takenAt;
    r.result.code = full.result.code;
    if (!full.result.ok())
        return r;
    r.sessions.reserve(full.sessions.size());
    for (const Session& s : full.sessions) {
        // Copied field by field, so a field later added to Session is not passed on until it is
        // listed here.
        Session shown;
        shown.id = s.id;
        shown.user = s.user;
        shown.computer = s.computer;
        shown.shownName = s.shownName;
        shown.peerAddress = s.peerAddress;
        shown.connectedSince = s.connectedSince;
        r.sessions.push_back(std::move(shown));
    }
    return r;
}

Reading UnreadableReading(std::uint32_t result, const std::string& diag)
{
    // The level and takenAt keep their defaults.
    Reading r;
    r.result = Result::Failed(result, diag);
    return r;
}

}  // namespace vardolin::service
