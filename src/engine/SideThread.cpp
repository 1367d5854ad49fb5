/*
 * Post queues a call under the mutex and wakes Loop, which takes calls from the front and runs
 * them one at a time. The destructor sets the ending flag, and Loop returns only once the queue is
 * empty too.
 */
#include "engine/SideThread.h"

#include <utility>

namespace vardolin::engine {

SideThread::~SideThread()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void SideThread::Post(std::function<void()> call)
{
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void SideThread::Loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !calls_.empty(); });
        if (calls_.empty())
            return;  // ending, and nothing left in hand
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        // The lock is dropped during the call so that Post need not wait for it to finish.
        lock.unlock();
        call();
        lock.lock();
    }
}

}  // namespace vardolin::engine
