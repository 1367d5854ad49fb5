#pragma once
// Waits until a program has handled everything the X server gave it so far:
// the window manager's ping (_NET_WM_PING) sent to one of its windows comes
// back only from its event loop, which takes its events in order, so the
// answer comes after every key that reached the program before the ping.
// Keys that open a menu or a window are followed by this wait, so that the
// next key goes where the program has put the focus by then; no pause for a
// time the machine may or may not need.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace desktop {

// True when the program owning window `id` (a number as xdotool prints it)
// on `display` answered within `bound`.
inline bool Pinged(const std::string& display, const std::string& id,
                   std::chrono::milliseconds bound = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    const xcb_window_t window = xcb_window_t(std::strtoul(id.c_str(), nullptr, 10));
    if (window == 0)
        return false;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(xcb_connect(display.c_str(), nullptr),
                                                                     xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return false;
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            c.get(), xcb_intern_atom(c.get(), 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
    // The answer goes to the root window, to whoever listens there for
    // either mask it is sent with (Qt's releases differ).
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c.get(), root, XCB_CW_EVENT_MASK, &mask);
    // A token of this call in the ping's time field: the clock's low bits.
    const std::uint32_t token = std::uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = ping;
    event.data.data32[1] = token;
    event.data.data32[2] = window;
    xcb_send_event(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(c.get());
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c.get())) {
            const bool answer = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[0] == ping &&
                                reinterpret_cast<xcb_client_message_event_t*>(e)->data.data32[1] == token;
            std::free(e);
            if (answer)
                return true;
        }
        if (xcb_connection_has_error(c.get()))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&p, 1, int(std::min<long long>(left.count(), 200)));
    }
}

}  // namespace desktop
