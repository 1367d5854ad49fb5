#include "history/HistoryThread.h"

#include "engine/Monitor.h"

namespace vardolin::history {

HistoryThread::HistoryThread(engine::Monitor& monitor, std::string path, WriterOptions options)
{
    qRegisterMetaType<engine::Events>();
    thread_.setObjectName(QStringLiteral("history writer"));
    const auto report = options.report ? std::move(options.report) : ReportWriteFailure;
    QObject* home = &home_;
    options.report = [home, report](const std::string& what, int code) {
        QMetaObject::invokeMethod(home, [report, what, code] { report(what, code); }, Qt::QueuedConnection);
    };
    writer_ = new HistoryWriter(std::move(path), std::move(options));
    writer_->moveToThread(&thread_);
    // Opening applies the retention, which on a store left alone for long
    // deletes many rows: that too happens on the writer's thread, first.
    QMetaObject::invokeMethod(writer_, [w = writer_] { w->Open(); }, Qt::QueuedConnection);
    QObject::connect(&monitor, &engine::Monitor::eventsHappened, writer_, &HistoryWriter::Keep,
                     Qt::QueuedConnection);
    thread_.start();
}

HistoryThread::~HistoryThread()
{
    // Queued behind every batch already sent: the writer's own end writes
    // what a failing store still holds back.
    QMetaObject::invokeMethod(writer_, [w = writer_] { delete w; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void HistoryThread::SetRetentionDays(int days)
{
    QMetaObject::invokeMethod(writer_, [w = writer_, days] { w->SetRetentionDays(days); }, Qt::QueuedConnection);
}

}  // namespace vardolin::history
