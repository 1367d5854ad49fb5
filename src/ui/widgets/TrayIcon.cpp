#include "ui/widgets/TrayIcon.h"

#include <QSystemTrayIcon>

#include "ui/TrayText.h"

namespace vardolin::ui {

TrayIcon::TrayIcon(const QIcon& normal, const QIcon& alarm, QMenu* menu, QObject* parent)
    : QObject(parent), normal_(normal), alarm_(alarm), icon_(new QSystemTrayIcon(normal, this))
{
    // QSystemTrayIcon does not take ownership of the menu, so the menu must outlive its use here.
    icon_->setContextMenu(menu);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // Other reasons, such as the context click that opens the menu, do not emit the signal.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
            emit bringForwardRequested();
    });
    icon_->show();
}

TrayIcon::~TrayIcon() { icon_->hide(); }

bool TrayIcon::Available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TrayIcon::ShowState(std::uint32_t sessions, std::uint32_t opens, bool alarm)
{
    const QString text = QString::fromStdString(TrayToolTipText(sessions, opens, alarm));
    if (icon_->toolTip() != text)
        icon_->setToolTip(text);
    ShowAlarmIcon(alarm);
}

void TrayIcon::ShowAlarmIcon(bool on)
{
    const QIcon& want = on ? alarm_ : normal_;
    // Copies of one QIcon share a cache key, so repeated calls with the same state do not set the
    // icon again.
    if (icon_->icon().cacheKey() != want.cacheKey())
        icon_->setIcon(want);
}

QString TrayIcon::ToolTip() const { return icon_->toolTip(); }

}  // namespace vardolin::ui
