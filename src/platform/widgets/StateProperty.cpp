#include "platform/widgets/StateProperty.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vardolin::platform {

void SetStateProperty(QWidget& window, const char* name, const QByteArray& value)
{
    QWidget* top = window.window();
    if (top->windowHandle() == nullptr)
        return;
    // The offscreen platform answers as X11 too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* c = x11->connection();
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    if (atom == nullptr)
        return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, xcb_window_t(top->winId()), atom->atom, XCB_ATOM_STRING, 8,
                        std::uint32_t(value.size()), value.constData());
    std::free(atom);
    xcb_flush(c);
}

}  // namespace vardolin::platform
