#pragma once
// The three common dialogs of the settings window, behind one interface so
// that tests give scripted ones; QtSetupDialogs are the real ones.
#include <QColor>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace vardolin::config {

class SetupDialogs {
public:
    virtual ~SetupDialogs() = default;
    // The log file's save dialog: the chosen full path, or nothing.
    virtual std::optional<QString> SaveLogFile(QWidget* parent, const QString& title, const QString& filter,
                                               const QString& fileName, const QString& folder) = 0;
    // The sound file's open dialog; folder "" keeps the dialog's own.
    virtual std::optional<QString> OpenSoundFile(QWidget* parent, const QString& filter, const QString& folder) = 0;
    // The colour dialog, starting from start, with firstCustom as its first
    // custom colour.
    virtual std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start, const QColor& firstCustom) = 0;
};

// The Qt file and colour dialogs. A filter comes in the "LOG fájlok|*.log"
// form and is shown as "LOG fájlok (*.log)".
class QtSetupDialogs final : public SetupDialogs {
public:
    std::optional<QString> SaveLogFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& fileName, const QString& folder) override;
    std::optional<QString> OpenSoundFile(QWidget* parent, const QString& filter, const QString& folder) override;
    std::optional<QColor> ChooseColor(QWidget* parent, const QColor& start, const QColor& firstCustom) override;
};

// How a page reaches the window's dialogs: asked at each use, since a test
// may give its scripted ones after the pages are built.
using SetupDialogsSource = std::function<SetupDialogs&()>;

}  // namespace vardolin::config
