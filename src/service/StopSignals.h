#pragma once
// SIGTERM, SIGINT and SIGHUP as one stopRequested() on the service's event
// loop: the handler only sets a flag, which the loop looks at.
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

private:
    QTimer check_;
    bool emitted_ = false;
};

}  // namespace vardolin::service
