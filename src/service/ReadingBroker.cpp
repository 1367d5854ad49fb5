#include "service/ReadingBroker.h"

namespace vardolin::service {

namespace {
// The diagnostic of the calling thread's last kick; a reading's own travels
// with the reading.
std::string& KickDiagnostic()
{
    thread_local std::string diag;
    return diag;
}
}  // namespace

std::shared_ptr<const ServerReading> ReadingBroker::Fresh()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (inFlight_) {
        const std::uint64_t seen = taken_;
        done_.wait(lock, [&] { return taken_ != seen; });
        return answers_.Held();
    }
    inFlight_ = true;
    lock.unlock();

    auto reading = std::make_shared<ServerReading>();
    if (inner_.LoadLibrary()) {
        const std::uint32_t taken = inner_.TakeReading();
        *reading = ReadingOf(inner_);
        reading->result = taken;
        inner_.FreeLibrary();
    } else {
        *reading = UnreadableReading(platform::NERR_ServerNotStarted, "the server library cannot be loaded");
    }

    lock.lock();
    answers_.Hold(reading);
    ++taken_;
    takenAt_ = std::chrono::steady_clock::now();
    inFlight_ = false;
    done_.notify_all();
    return reading;
}

std::shared_ptr<const ServerReading> ReadingBroker::Recent(std::chrono::milliseconds maxAge)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inFlight_ && taken_ > 0 && std::chrono::steady_clock::now() - takenAt_ < maxAge)
            return answers_.Held();
    }
    return Fresh();
}

std::uint32_t ReadingBroker::NetSessionDel(const std::string& uncClientName)
{
    const std::uint32_t rc = inner_.NetSessionDel(uncClientName);
    KickDiagnostic() = rc == platform::NERR_Success ? std::string() : inner_.LastDiagnostic();
    return rc;
}

std::string ReadingBroker::LastDiagnostic()
{
    if (!KickDiagnostic().empty())
        return KickDiagnostic();
    const auto r = answers_.Held();
    return r ? r->diag : std::string();
}

}  // namespace vardolin::service
