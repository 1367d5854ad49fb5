#pragma once
// TrayIcon: the program's icon in the desktop's notification area (a
// StatusNotifierItem on the session bus, or the XEmbed tray of an X11
// desktop, whichever the desktop offers): the counts and the alarm state in
// its tooltip, the normal or the alarm icon, the main menu as its menu, and
// a click that brings the window back.
#include <QIcon>
#include <QObject>
#include <cstdint>

class QMenu;
class QSystemTrayIcon;

namespace vardolin::ui {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // icons: the normal and the alarm icon; menu: shown on the icon's
    // context click (the caller keeps it).
    TrayIcon(const QIcon& normal, const QIcon& alarm, QMenu* menu, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a notification area to show the icon in.
    static bool Available();

    void ShowState(std::uint32_t sessions, std::uint32_t opens, bool alarm);
    // The blink while the window is away: the alarm icon on or off, the
    // tooltip unchanged.
    void ShowAlarmIcon(bool on);

    QString ToolTip() const;

signals:
    void bringForwardRequested();

private:
    QIcon normal_, alarm_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace vardolin::ui
