#pragma once
// An xdg-activation token from the compositor, asked for on a Wayland
// connection of this program's own. Qt activates a window only with a token
// and asks for one itself only while one of the program's windows has the
// keyboard focus, which a window minimised since the first poll never has.
// A token is not tied to the connection that asked for it, so Qt's own
// connection can then activate its surface with this one.
#include <QString>

namespace vardolin::ui {

// The token, or empty when there is no Wayland display, the compositor
// offers no xdg-activation or does not answer within timeoutMs.
QString AskActivationToken(const QString& appId, int timeoutMs);

}  // namespace vardolin::ui
