#pragma once
// What a desktop notification says about an arrival or a departure. The
// computer and user names come from the network: they are shown through the
// grid's escape (no control, bidi or invisible character reaches the
// screen), and through markup entities too, so that "<b>" in a user name
// stays text: servers read the body as markup also when they do not say so
// (dunst does), and one that shows "&lt;" is the lesser harm.
#include <string>

#include "engine/Event.h"

namespace vardolin::ui {

struct NotificationText {
    std::string summary;
    std::string body;
};

// Whether an event becomes a notification: an enemy's arrival while
// notifications are on; with every, also friends' arrivals and everybody's
// departures. Nothing else (files, kicks, errors) ever does.
bool Notifies(const engine::Event& event, bool on, bool every);

// <, > and & as the entities of the notification markup.
std::string EscapeMarkup(const std::string& text);

// The heading and the body (computer, user or ports, local time) in the
// current language.
NotificationText NotificationFor(const engine::Event& event);

}  // namespace vardolin::ui
