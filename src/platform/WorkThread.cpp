#include "platform/WorkThread.h"

#include <pthread.h>

#include <utility>

namespace vardolin::platform {

WorkThread::WorkThread(std::string name, AtEnd atEnd, std::size_t maxQueued)
    : name_(std::move(name)), atEnd_(atEnd), maxQueued_(maxQueued)
{
}

WorkThread::~WorkThread()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        if (atEnd_ == AtEnd::DropQueued)
            dropped.swap(calls_);
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    // dropped goes here, outside the lock: a dropped call's captures (a
    // packaged task's promise) may do work of their own as they go.
}

bool WorkThread::Post(std::function<void()> call)
{
    {
        const std::lock_guard lock(mutex_);
        if (ending_ || calls_.size() >= maxQueued_)
            return false;
        calls_.push_back(std::move(call));
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
    return true;
}

void WorkThread::DropQueued()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        dropped.swap(calls_);
        if (!running_)
            idle_.notify_all();
    }
}

void WorkThread::Wait()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return calls_.empty() && !running_; });
}

void WorkThread::Loop()
{
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !calls_.empty(); });
        if (calls_.empty())
            return;  // ending, and nothing left to run
        std::function<void()> call = std::move(calls_.front());
        calls_.pop_front();
        running_ = true;
        lock.unlock();
        call();
        call = nullptr;  // its captures go before the thread counts as idle
        lock.lock();
        running_ = false;
        if (calls_.empty())
            idle_.notify_all();
    }
}

}  // namespace vardolin::platform
