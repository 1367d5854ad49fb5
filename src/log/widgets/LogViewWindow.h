#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vardolin::log {

// The run's log file, read-only, as it stood when the window last became
// active.
class TLogView : public QDialog {
    Q_OBJECT
public:
    explicit TLogView(QWidget* parent = nullptr);

    // Reloads LogPath + LogFileName as plain text and lays the window out;
    // a file that cannot be read goes to the general error report and the
    // text shown before stays.
    void FormActivate();
    // The text area above a centred button 8 pixels over the bottom edge.
    void ApplyLayout();

    QPlainTextEdit* reLogView = nullptr;
    QPushButton* btnRendben = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void RetranslateUi();
    void Report(const QString& error);

    bool activating_ = false;
    // The error box takes the activation away; getting it back is not a new
    // activation, or an unreadable file would bring the box back for ever.
    bool backFromErrorBox_ = false;
};

}  // namespace vardolin::log
