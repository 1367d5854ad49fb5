#pragma once
// The ways the system asks the program to end: SIGTERM, SIGINT, SIGHUP and the
// end of the desktop session. Each becomes one quitRequested() on the GUI
// thread, where the main window closes without its question, so the closing
// line is written and nothing is lost.
#include <QObject>
#include <QTimer>

namespace vardolin::ui {

class SignalBridge : public QObject {
    Q_OBJECT
public:
    explicit SignalBridge(QObject* parent = nullptr);
    ~SignalBridge() override;

    // The signal that arrived, 0 when none has.
    static int Received();

signals:
    void quitRequested();

private:
    void Check();
    QTimer poll_;
    bool emitted_ = false;
};

}  // namespace vardolin::ui
