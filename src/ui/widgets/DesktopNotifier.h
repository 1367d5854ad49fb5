#pragma once
// DesktopNotifier: arrivals and departures as desktop notifications through
// the freedesktop notification service on the session bus, with buttons that
// act on the session the notification tells of. Without a session bus or
// without a notification service nothing is shown and nothing is an error:
// the grid, the sound and the log tell the same.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>

#include "engine/Event.h"
#include "ui/StringGridModel.h"

namespace vardolin::ui {

// The buttons' keys, as the service reports them back.
inline constexpr const char* kActionKick = "kick";
inline constexpr const char* kActionExceptUser = "except-user";
inline constexpr const char* kActionExceptComputer = "except-computer";

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // bus: the session bus of this run (a test's private one).
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // One notification for each event the settings ask for.
    void Show(const engine::Events& events);

    // The notifications still on the screen whose buttons can act.
    std::size_t Open() const { return open_.size(); }

signals:
    // A button of a notification was pressed: its key and the session the
    // notification told of (computer and user as the tables hold them).
    void actionInvoked(const QString& action, const vardolin::ui::ShownSession& session);

private slots:
    void OnActionInvoked(uint id, const QString& action);
    void OnClosed(uint id, uint reason);

private:
    void AskCapabilities();
    void Send(const engine::Event& event);

    QDBusConnection bus_;
    bool available_ = false;
    // Until the service has answered, it is taken to show buttons.
    bool actions_ = true;
    std::map<std::uint32_t, ShownSession> open_;
};

}  // namespace vardolin::ui
