#pragma once
// How a window saves what it holds (the settings, the exception list, the
// port names table): through the monitor service while one answers and the
// settings' folder is not this user's to write (the machine's settings are
// root's, and the service acts on them); otherwise the files themselves,
// as root does, and a user with a settings file of their own.
#include <string>

namespace vardolin::service {
class ServiceLink;
}

namespace vardolin::ui {

enum SaveParts : unsigned {
    SaveSettingsAndList = 1,  // the settings, the exception list, the autostart entry
    SaveExceptionList = 2,    // the exception list alone
    SavePortTable = 4,
};

// Saves the parts. loadedLogPath is the log folder the window was shown:
// the log folder is root's alone, so it is sent only when the user changed
// it (and the service refuses a member that). A refusal is told as
// "Access is denied!", a failure with the service's words; false then.
// Without a link, with no service answering, or with settings this user
// may write, the files are written here and a failure told as before.
bool SaveHeld(service::ServiceLink* link, unsigned parts, const std::string& loadedLogPath);

}  // namespace vardolin::ui
