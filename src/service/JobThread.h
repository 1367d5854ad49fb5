#pragma once
// A thread that runs jobs one after another, in order, off the service's
// event loop: a reading of the server or a kick may take seconds, and the
// loop keeps serving every other client meanwhile. Its queue is bounded, so
// no client can make it grow without end.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vardolin::service {

class JobThread {
public:
    explicit JobThread(std::size_t maxQueued);
    ~JobThread();  // runs the job in hand to its end, drops the rest
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // False when the queue is full or the thread stopping: the job will not run.
    bool Post(std::function<void()> job);

private:
    void Run();
    std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vardolin::service
