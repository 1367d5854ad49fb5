#include "engine/PollThread.h"

#include <utility>

namespace vardolin::engine {

PollThread::PollThread(QObject& home) : home_(home) {}

PollExecutor PollThread::Executor()
{
    return [this](std::function<void()> work, std::function<void()> done) {
        QObject* home = &home_;
        thread_.Post([home, work = std::move(work), done = std::move(done)]() mutable {
            work();
            QMetaObject::invokeMethod(home, std::move(done), Qt::QueuedConnection);
        });
    };
}

}  // namespace vardolin::engine
