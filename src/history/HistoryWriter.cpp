#include "history/HistoryWriter.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/Log.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"

namespace vardolin::history {

namespace {

constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;

// The file and its journal root:group 0640. The folder is left as it is
// (made 0755 under the usual umask): an administrator's narrower choice
// stays.
void ShareWithGroup(const std::string& path, const std::string& name)
{
    if (name.empty() || geteuid() != 0)
        return;
    const struct group* g = getgrnam(name.c_str());
    if (g == nullptr)
        return;
    for (const std::string& f : {path, path + "-wal", path + "-shm"}) {
        if (chown(f.c_str(), 0, g->gr_gid) == 0)
            chmod(f.c_str(), 0640);
    }
}

}  // namespace

void ReportWriteFailure(const std::string& what, int code)
{
    // Straight to the log writer, not through the poller: the entry is
    // not an event of its own, so a store that cannot be written never
    // feeds itself its own failures.
    log::LogError("history store", code, what);
    log::ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, "Vardolin history store: " + what);
}

void ReportLostAtStop(const std::string& path, std::uint64_t lost, const std::string& why, int code)
{
    const std::string what = path + ": " + std::to_string(lost) + " events were not written at the stop" +
                             (why.empty() ? std::string() : ": " + why);
    log::LogError("history store", code, what);
    log::ReportToSystemLog(platform::EVENTLOG_ERROR_TYPE, "Vardolin history store: " + what);
}

bool HistoryWriter::OpenStore()
{
    if (!store_.Open(path_, HistoryStore::Mode::ReadWrite))
        return false;
    ShareWithGroup(path_, options_.group);
    ApplyRetention();
    // Before this run's first event: what is open now, the last run left
    // open (of what the retention kept). A failure here costs only the
    // drawing of those stays.
    const std::int64_t closed = store_.CloseOpenStays();
    if (closed > 0)
        closedAtOpen_ += closed;
    return true;
}

HistoryWriter::HistoryWriter(std::string path, WriterOptions options, QObject* parent)
    : QObject(parent), path_(std::move(path)), options_(std::move(options))
{
    if (!options_.report)
        options_.report = ReportWriteFailure;
    if (!options_.lostAtStop)
        options_.lostAtStop = ReportLostAtStop;
    // The timers are the writer's children so that they move with it to a
    // thread of its own.
    retry_.setParent(this);
    daily_.setParent(this);
    retry_.setSingleShot(true);
    retry_.setInterval(options_.retryMs);
    connect(&retry_, &QTimer::timeout, this, [this] { Flush(); });
    daily_.setInterval(int(kDayMs));
    connect(&daily_, &QTimer::timeout, this, [this] { ApplyRetention(); });
    daily_.start();
    // Made on one thread, moved to its own before its first member runs.
    owner_.Release();
}

void HistoryWriter::Open()
{
    owner_.Check();
    if (store_.IsOpen() || (options_.writtenElsewhere && options_.writtenElsewhere()))
        return;
    flushing_ = true;
    if (!OpenStore())
        Failed(store_.Error(), store_.ErrorCode());
    flushing_ = false;
}

HistoryWriter::~HistoryWriter()
{
    if (stopped_)
        return;
    const StopOutcome left = Stop();
    if (left.lost > 0)
        options_.lostAtStop(path_, left.lost, left.why, left.code);
}

StopOutcome HistoryWriter::Stop()
{
    owner_.Check();
    StopOutcome out;
    if (stopped_)
        return out;
    retry_.stop();
    daily_.stop();
    if (!pending_.empty())
        Flush();
    retry_.stop();
    stopped_ = true;
    out.lost = pending_.size() + dropped_;
    if (out.lost > 0) {
        out.why = lastError_;
        out.code = lastCode_;
    }
    pending_.clear();
    dropped_ = 0;
    return out;
}

void HistoryWriter::Polled(std::int64_t utcMs)
{
    owner_.Check();
    // Only into a store that takes writes: a failing one is tried by the
    // retry, and its events carry their own times.
    if (stopped_ || !store_.IsOpen() || reported_ || (options_.writtenElsewhere && options_.writtenElsewhere()))
        return;
    store_.NotePoll(utcMs);
}

void HistoryWriter::Keep(const engine::Events& events)
{
    owner_.Check();
    if (stopped_ || events.empty() || (options_.writtenElsewhere && options_.writtenElsewhere()))
        return;
    pending_.insert(pending_.end(), events.begin(), events.end());
    if (pending_.size() > options_.maxPending) {
        const std::size_t over = pending_.size() - options_.maxPending;
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(over));
        dropped_ += over;
    }
    Flush();
}

bool HistoryWriter::Flush()
{
    // A failure's report is an error entry, which the poller tells as an
    // event that lands in Keep again: it waits with the rest.
    if (flushing_)
        return false;
    flushing_ = true;
    const bool ok = Write();
    flushing_ = false;
    return ok;
}

bool HistoryWriter::Write()
{
    if (!store_.IsOpen() && !OpenStore()) {
        Failed(store_.Error(), store_.ErrorCode());
        return false;
    }
    if (!store_.Append(pending_)) {
        Failed(store_.Error(), store_.ErrorCode());
        return false;
    }
    pending_.clear();
    reported_ = false;
    retry_.stop();
    return true;
}

void HistoryWriter::Failed(const std::string& what, int code)
{
    lastError_ = what;
    lastCode_ = code;
    if (!reported_) {
        reported_ = true;
        options_.report(path_ + ": " + what, code);
    }
    if (!retry_.isActive())
        retry_.start();
}

std::int64_t HistoryWriter::ApplyRetention()
{
    owner_.Check();
    if (options_.retentionDays <= 0 || !store_.IsOpen())
        return 0;
    const std::int64_t n = store_.DeleteOlderThan(platform::UtcMs() - options_.retentionDays * kDayMs);
    if (n < 0)
        Failed(store_.Error(), store_.ErrorCode());
    return n;
}

}  // namespace vardolin::history
