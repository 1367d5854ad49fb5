/*
 * Opens a Wayland connection for one token and closes it again before returning.
 * AskActivationToken first waits for the registry's list of globals, binds the activation global
 * if it is offered, then sends a token request and waits for its answer. The listener callbacks
 * run only inside DispatchUntil's dispatch calls, on the calling thread, and pass their results
 * back through a Session on the caller's stack. Both waits share one deadline.
 */
#include "ui/widgets/WaylandActivation.h"

#include <poll.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"

namespace vardolin::ui {
namespace {

struct Session {
    xdg_activation_v1* activation = nullptr;
    bool listed = false;  // every global announced
    // Kept apart from token, so that an answer carrying an empty token still ends the wait.
    bool answered = false;
    std::string token;
};

void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    auto* s = static_cast<Session*>(data);
    if (s->activation == nullptr && std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        s->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

// Does nothing, but the listener table needs an entry for each event, as libwayland calls through
// it.
void GlobalRemoved(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistry = {Global, GlobalRemoved};

void Synced(void* data, wl_callback* callback, std::uint32_t)
{
    static_cast<Session*>(data)->listed = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener kSync = {Synced};

void TokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    auto* s = static_cast<Session*>(data);
    // A std::string must not be built from null. The copy is needed because the event's text is
    // gone once the callback returns.
    s->token = token ? token : "";
    s->answered = true;
}

const xdg_activation_token_v1_listener kToken = {TokenDone};

// Dispatches until done says so or the time is up; a compositor that hangs
// costs the window at most that long.
template <class Done>
bool DispatchUntil(wl_display* d, std::chrono::steady_clock::time_point until, Done done)
{
    while (!done()) {
        // A read can be prepared only while the queue is empty, so events already queued are
        // dispatched first.
        while (wl_display_prepare_read(d) != 0)
            if (wl_display_dispatch_pending(d) < 0)
                return false;
        // The events just dispatched may have been the awaited ones; polling now could sleep until
        // the deadline. A prepared read must be cancelled if it is not carried out.
        if (done()) {
            wl_display_cancel_read(d);
            return true;
        }
        // Requests sit in a client-side buffer; without the flush the compositor might never see
        // what is being waited for.
        wl_display_flush(d);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                std::chrono::steady_clock::now());
        pollfd p{wl_display_get_fd(d), POLLIN, 0};
        // The check on left comes first because poll takes a negative timeout as "wait for ever".
        if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) {
            wl_display_cancel_read(d);
            return false;
        }
        if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0)
            return false;
    }
    return true;
}

}  // namespace

QString AskActivationToken(const QString& appId, int timeoutMs)
{
    wl_display* d = wl_display_connect(nullptr);
    if (d == nullptr)
        return {};
    // One deadline for both waits: with timeoutMs 500 and 380 ms spent on the globals, 120 ms
    // remain for the token.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Session s;
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kRegistry, &s);
    // The compositor handles requests in order, so the sync is answered after the globals that the
    // registry request announces.
    wl_callback_add_listener(wl_display_sync(d), &kSync, &s);
    QString token;
    if (DispatchUntil(d, until, [&] { return s.listed; }) && s.activation != nullptr) {
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(s.activation);
        xdg_activation_token_v1_add_listener(request, &kToken, &s);
        const QByteArray id = appId.toUtf8();
        xdg_activation_token_v1_set_app_id(request, id.constData());
        xdg_activation_token_v1_commit(request);
        if (DispatchUntil(d, until, [&] { return s.answered; }))
            token = QString::fromStdString(s.token);
        xdg_activation_token_v1_destroy(request);
    }
    // Proxies are destroyed before the disconnect, which frees the display they belong to.
    if (s.activation != nullptr)
        xdg_activation_v1_destroy(s.activation);
    wl_registry_destroy(registry);
    wl_display_flush(d);
    wl_display_disconnect(d);
    return token;
}

}  // namespace vardolin::ui
