#include "ui/widgets/AttentionHint.h"

#include <QGuiApplication>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/Environment.h"
#include "ui/widgets/WaylandActivation.h"

namespace vardolin::ui {
namespace {

// ICCCM: the urgency bit of WM_HINTS' flags, and the nine words of the hints.
constexpr std::uint32_t kUrgencyHint = 1u << 8;
constexpr std::uint32_t kWmHintsWords = 9;
// EWMH: _NET_WM_STATE's actions, and the source of a request from a program.
constexpr std::uint32_t kStateRemove = 0, kStateAdd = 1, kSourceApplication = 1;
// How long an alarm may wait for the compositor's activation token.
constexpr int kTokenWaitMs = 500;

struct FreeReply {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void SetOnX11(xcb_connection_t* c, xcb_window_t window, bool on)
{
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return;  // the window is gone

    // The state belongs to the window manager: it is asked by a message to
    // the root window, as for every state of a mapped or iconic window.
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    const xcb_atom_t attention = Atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION");
    if (state != XCB_ATOM_NONE && attention != XCB_ATOM_NONE) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = state;
        event.data.data32[0] = on ? kStateAdd : kStateRemove;
        event.data.data32[1] = attention;
        event.data.data32[3] = kSourceApplication;
        xcb_send_event(c, 0, geometry->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }

    // The hints are the window's own property; the other hints Qt wrote
    // (input, initial state, group) are kept.
    std::uint32_t hints[kWmHintsWords] = {};
    const Reply<xcb_get_property_reply_t> stored(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, kWmHintsWords), nullptr));
    if (stored && stored->format == 32) {
        const auto words = std::min<std::size_t>(std::size_t(xcb_get_property_value_length(stored.get())) / 4,
                                                 kWmHintsWords);
        std::memcpy(hints, xcb_get_property_value(stored.get()), words * 4);
    }
    hints[0] = on ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, kWmHintsWords,
                        hints);
    // Sent now, not with the next traffic Qt happens to have.
    xcb_flush(c);
}

}  // namespace

void SetDemandsAttention(QWindow& window, bool on)
{
    // The offscreen platform answers as X11 too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
        SetOnX11(x11->connection(), xcb_window_t(window.winId()), on);
        return;
    }
    if (on)
        window.alert(0);
}

void RequestAttention(QWindow& window)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    // Qt takes a token from the environment when it has none of its own
    // (and takes it out again); it reads it right here, within the call.
    const QString token = AskActivationToken(QGuiApplication::desktopFileName(), kTokenWaitMs);
    std::lock_guard lock(platform::EnvironmentLock());
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    window.requestActivate();
    qunsetenv("XDG_ACTIVATION_TOKEN");
}

}  // namespace vardolin::ui
