#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vardolin::log {

// The run's log file, read-only, as it stood when the window last became
// active.
class LogViewWindow : public QDialog {
    Q_OBJECT
public:
    explicit LogViewWindow(QWidget* parent = nullptr);

    // Reloads LogFilePath() as plain text and lays the window out;
    // a file that cannot be read goes to the general error report and the
    // text shown before stays.
    void FormActivate();
    // The text area above a centred button 8 pixels over the bottom edge.
    void ApplyLayout();

    QPlainTextEdit* reLogView = nullptr;
    QPushButton* okButton = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void RetranslateUi();
    void Report(const QString& error);

    bool activating_ = false;
    // The activation that follows an opening (already loaded by the showing)
    // or the closing of the error box is no new activation: an unreadable
    // file would otherwise bring the box back for ever.
    bool skipActivation_ = false;
};

}  // namespace vardolin::log
