/*
 * Callers that find a reading under way wait for it and share its result; otherwise the caller
 * takes one itself, with mutex_ guarding the bookkeeping but not held during the read.
 */
#include "service/ReadingBroker.h"

#include "service/ServerReading.h"

namespace vardolin::service {

using namespace platform;

std::shared_ptr<const Reading> ReadingBroker::Fresh()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (inFlight_) {
        // Waits on the count, not on inFlight_, which another caller may have set again before
        // this thread wakes.
        const std::uint64_t seen = taken_;
        done_.wait(lock, [&] { return taken_ != seen; });
        return latest_;
    }
    inFlight_ = true;
    lock.unlock();

    auto reading = std::make_shared<const Reading>(inner_.Read(ReadingLevel::Full));

    lock.lock();
    latest_ = reading;
    ++taken_;
    takenAt_ = std::chrono::steady_clock::now();
    inFlight_ = false;
    done_.notify_all();
    return reading;
}

std::shared_ptr<const Reading> ReadingBroker::Recent(std::chrono::milliseconds maxAge)
{
    {
        // The lock must end before Fresh(), which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!inFlight_ && taken_ > 0 && std::chrono::steady_clock::now() - takenAt_ < maxAge)
            return latest_;
    }
    return Fresh();
}

std::shared_ptr<const Reading> ReadingBroker::Latest() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

Reading ReadingBroker::Read(ReadingLevel level)
{
    const auto reading = Fresh();
    return level == ReadingLevel::Full ? *reading : RestrictedView(*reading);
}

}  // namespace vardolin::service
