#pragma once
// The line under the session grid: why the server's sessions are missing, or
// why they come without their open files.
#include <cstdint>
#include <string>

#include "service/ServiceLink.h"

namespace vardolin::ui {

struct StatusInputs {
    // The window reads through the monitor service in this state; Direct
    // also when the window has no link at all.
    service::LinkState link = service::LinkState::Direct;
    std::uint32_t sessionListResult = 0;  // of the last session-list reading
    bool level10 = false;                 // the full list was refused: no open files
    std::string serviceGroup;             // whose members the service shows open files
    std::string socketPath;               // where the service was looked for
    // Why the socket there was not taken for the service's (someone else
    // serves it, or its folder is not root's); "" when it was, or none.
    std::string distrust;
};

// The text in the current language; "" when there is nothing to say (the
// line is hidden then).
std::string StatusLineText(const StatusInputs& in);

}  // namespace vardolin::ui
