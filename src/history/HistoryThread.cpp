#include "history/HistoryThread.h"

#include "engine/Monitor.h"
#include "platform/Clock.h"

namespace vardolin::history {

HistoryThread::HistoryThread(engine::Monitor& monitor, std::string path, WriterOptions options) : path_(path)
{
    qRegisterMetaType<engine::Events>();
    thread_.setObjectName(QStringLiteral("history writer"));
    const auto report = options.report ? std::move(options.report) : ReportWriteFailure;
    QObject* home = &home_;
    options.report = [home, report](const std::string& what, int code) {
        QMetaObject::invokeMethod(
            home, [report, what, code] { report(what, code); }, Qt::QueuedConnection);
    };
    // Told here, by Stop, on the owner's thread; the writer's own end tells
    // nothing more.
    lostAtStop_ = options.lostAtStop ? std::move(options.lostAtStop) : ReportLostAtStop;
    options.lostAtStop = [](const std::string&, std::uint64_t, const std::string&, int) {};
    writer_ = new HistoryWriter(std::move(path), std::move(options));
    writer_->moveToThread(&thread_);
    // Opening applies the retention, which on a store left alone for long
    // deletes many rows: that too happens on the writer's thread, first.
    QMetaObject::invokeMethod(
        writer_, [w = writer_] { w->Open(); }, Qt::QueuedConnection);
    // Each reading taken is a poll: its time is what a killed run's open
    // stays end at. Taken as the writer hears of it, no earlier than the
    // events the poll tells, which come after it.
    QObject::connect(
        &monitor, &engine::Monitor::countsChanged, writer_,
        [w = writer_](std::uint32_t, std::uint32_t) { w->Polled(platform::UtcMs()); }, Qt::QueuedConnection);
    QObject::connect(&monitor, &engine::Monitor::eventsHappened, writer_, &HistoryWriter::Keep, Qt::QueuedConnection);
    thread_.start();
}

HistoryThread::~HistoryThread() { Stop(); }

void HistoryThread::Stop()
{
    if (writer_ == nullptr)
        return;
    // Queued behind every batch already sent.
    StopOutcome left;
    QMetaObject::invokeMethod(
        writer_,
        [w = writer_, &left] {
            left = w->Stop();
            delete w;
        },
        Qt::BlockingQueuedConnection);
    writer_ = nullptr;
    thread_.quit();
    thread_.wait();
    if (left.lost > 0)
        lostAtStop_(path_, left.lost, left.why, left.code);
}

void HistoryThread::SetRetentionDays(int days)
{
    if (writer_ != nullptr)
        QMetaObject::invokeMethod(
            writer_, [w = writer_, days] { w->SetRetentionDays(days); }, Qt::QueuedConnection);
}

}  // namespace vardolin::history
