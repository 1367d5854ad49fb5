/*
 * Decides which events deserve a desktop notification and words them. Notifies() is the filter to
 * ask first: NotificationFor() words everything that is not an arrival as a departure, so a file
 * or kick event would get a misleading text.
 */
#include "ui/NotificationText.h"

#include <cstdio>

#include "log/LogFormat.h"
#include "res/DesktopTexts.h"

namespace vardolin::ui {

bool Notifies(const engine::Event& event, bool on, bool every)
{
    if (!on)
        return false;
    // Arrivals return here, so the last line only has to settle departures, which need every for
    // friends and enemies alike.
    if (event.kind == engine::EventKind::Arrived)
        return every || !event.isFriend;
    return every && event.kind == engine::EventKind::Left;
}

std::string EscapeMarkup(const std::string& text)
{
    // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b&c"
    // becomes "a&lt;b&amp;c".
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {
std::string TimeText(platform::LocalTime t)
{
    const platform::CivilTime c = platform::ToCivil(t);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
    return b;
}
}  // namespace

NotificationText NotificationFor(const engine::Event& event)
{
    const bool arrived = event.kind == engine::EventKind::Arrived;
    const char* summary = event.isFriend ? (arrived ? res::sNotifyFriendArrived : res::sNotifyFriendLeft)
                                         : (arrived ? res::sNotifyEnemyArrived : res::sNotifyEnemyLeft);
    // The grid's escape first: its own output adds no markup character.
    const auto shown = [](const std::string& networkText) { return EscapeMarkup(log::EscapeControls(networkText)); };
    NotificationText n;
    n.summary = res::Tr(summary);
    // The arguments go in as computer, user, time, an order both body texts depend on. The time
    // skips the escape because it is built here from numbers and fixed separators.
    n.body = log::FormatArgs(res::Tr(event.tcp ? res::sNotifyBodyTcp : res::sNotifyBody),
                             {shown(event.computer), shown(event.user), TimeText(event.local)});
    return n;
}

}  // namespace vardolin::ui
