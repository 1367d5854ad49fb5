#pragma once
// SIGTERM and SIGINT as one stopRequested() on the service's event loop, and
// each SIGHUP as a reloadRequested(): the handlers only set flags, which the
// loop looks at.
#include <QObject>
#include <QTimer>

namespace vardolin::service {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    static int Received();

signals:
    void stopRequested(int signal);
    void reloadRequested();

private:
    QTimer check_;
    bool emitted_ = false;
    int reloadsSeen_ = 0;
};

}  // namespace vardolin::service
