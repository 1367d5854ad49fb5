/*
 * Each poll's work is posted to an object that lives on the polling thread, and its completion is
 * then posted back to the thread of the home object.
 */
#include "engine/PollThread.h"

#include <utility>

namespace vardolin::engine {

PollThread::PollThread(QObject& home) : home_(home), worker_(new QObject)
{
    thread_.setObjectName(QStringLiteral("poll"));
    worker_->moveToThread(&thread_);
    thread_.start();
}

PollThread::~PollThread()
{
    // quit only ends the event loop, so wait must follow before the worker is deleted, or its
    // thread could still be using it.
    thread_.quit();
    thread_.wait();
    delete worker_;
}

PollExecutor PollThread::Executor()
{
    return [this](std::function<void()> work, std::function<void()> done) {
        QObject* home = &home_;
        QMetaObject::invokeMethod(
            worker_,
            [home, work = std::move(work), done = std::move(done)]() mutable {
                work();
                QMetaObject::invokeMethod(home, std::move(done), Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    };
}

}  // namespace vardolin::engine
