#include "ui/widgets/DesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QGuiApplication>
#include <QVariantMap>

#include "config/Settings.h"
#include "res/DesktopTexts.h"
#include "ui/NotificationText.h"

namespace vardolin::ui {
namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    if (!bus_.isConnected()) {
        qDebug("vardolin: no session bus; desktop notifications are off");
        return;
    }
    available_ = true;
    // The service's signals reach every listener; the ids tell which
    // notifications are this program's.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
    AskCapabilities();
}

void DesktopNotifier::AskCapabilities()
{
    // Asked without waiting: a service that is slow to start never holds up
    // the window; the first arrival comes a poll later.
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            qDebug("vardolin: no desktop notification service (%s)", qPrintable(reply.error().name()));
            return;
        }
        const QStringList caps = reply.value();
        actions_ = caps.contains(QStringLiteral("actions"));
    });
}

void DesktopNotifier::Show(const engine::Events& events)
{
    if (!available_)
        return;
    const config::ProgramSettings& s = config::Settings();
    for (const engine::Event& e : events)
        if (Notifies(e, s.Notify, s.NotifyEvery))
            Send(e);
}

void DesktopNotifier::Send(const engine::Event& event)
{
    const NotificationText text = NotificationFor(event);
    QStringList actions;
    // A departed session has nothing left to kick; its name can still go
    // on the exception list.
    if (actions_) {
        if (event.kind == engine::EventKind::Arrived)
            actions << QString::fromLatin1(kActionKick) << Q(res::Tr(res::sNotifyKick));
        if (!event.tcp)
            actions << QString::fromLatin1(kActionExceptUser) << Q(res::Tr(res::sNotifyExceptUser));
        actions << QString::fromLatin1(kActionExceptComputer) << Q(res::Tr(res::sNotifyExceptComputer));
    }
    QVariantMap hints;
    // The entry the program names itself by, so the desktop groups the
    // notification with the installed entry and its icon.
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // An enemy is worth more attention than a friend: critical ones stay
    // until the user closes them.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue<uchar>(event.isFriend || event.kind != engine::EventKind::Arrived ? 1 : 2));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Vardolin") << uint(0) << QStringLiteral("vardolin") << Q(text.summary) << Q(text.body)
         << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    const ShownSession session{Q(event.computer), Q(event.user), 0};
    const bool withActions = !actions.isEmpty();
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session, withActions](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError())
                    return;  // no service: told once, when the capabilities were asked
                if (withActions)
                    open_[reply.value()] = session;
            });
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    const auto it = open_.find(id);
    if (it == open_.end())
        return;  // another program's notification
    const ShownSession session = it->second;
    emit actionInvoked(action, session);
}

void DesktopNotifier::OnClosed(uint id, uint) { open_.erase(id); }

}  // namespace vardolin::ui
