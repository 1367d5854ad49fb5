#pragma once
// The task-bar entry's request for attention, switched on and off by the
// program itself, so that it can blink once a second.
class QWindow;

namespace vardolin::ui {

// On X11 both the window manager's demands-attention state and the ICCCM
// urgency hint of the window are set or cleared at once (task bars read
// either). Elsewhere `on` asks once through QWindow::alert, which lasts until
// the window is activated, and `off` has nothing to take back.
void SetDemandsAttention(QWindow& window, bool on);

// Once for each alarm: on Wayland, where a client has no urgency state of
// its own, the compositor is asked to activate the window (xdg-activation,
// with a token asked for on a connection of the program's own; compositors
// show such a request without fresh user input behind it as a demand for
// attention). Nothing elsewhere: the blink above says it.
void RequestAttention(QWindow& window);

}  // namespace vardolin::ui
