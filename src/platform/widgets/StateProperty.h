#pragma once
// A window's state as an X property of its own, for programs that drive the
// window from outside and must know when it is done (xprop -id <window>
// <name>). Nothing on platforms other than X11, nor before the window has
// its native window.
class QByteArray;
class QWidget;

namespace vardolin::platform {

// Sets the STRING property `name` (an X atom name such as _VARDOLIN_READY)
// of the window `window` is in to `value`.
void SetStateProperty(QWidget& window, const char* name, const QByteArray& value);

}  // namespace vardolin::platform
