/*
 * Hands jobs from Post to one worker thread through a mutex-guarded queue, which the destructor
 * empties before joining.
 */
#include "service/JobThread.h"

namespace vardolin::service {

// thread_ is declared last, so everything Run touches exists before it starts.
JobThread::JobThread(std::size_t maxQueued) : maxQueued_(maxQueued), thread_([this] { Run(); }) {}

JobThread::~JobThread()
{
    {
        std::lock_guard<std::mutex> held(mutex_);
        // Set under the mutex, or Run could miss the wake-up.
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

bool JobThread::Post(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> held(mutex_);
        if (stopping_ || jobs_.size() >= maxQueued_)
            return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void JobThread::Run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked, so Post never waits for a job to finish.
        job();
    }
}

}  // namespace vardolin::service
