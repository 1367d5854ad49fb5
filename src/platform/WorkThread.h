#pragma once
// The program's one way of doing work on another thread: one long-lived
// thread that runs the calls posted to it one after another, in the order
// they were posted, so that the thread handing them over never waits for a
// reading of the server, a TCP dump, a kick or a count through the history.
// A thread made per call would pay its start every time and, in glibc, a
// malloc arena of its own for each of the many threads that come and go.
//
// The thread starts at the first call, so an owner that never posts costs
// none. The queue may be bounded: a call posted past the bound (or while
// the thread ends) is refused and never runs. Ending the thread finishes
// the call in hand, then runs the queued ones or drops them, as its owner
// chose when making it. Post, Run, DropQueued and Wait may be called from
// any thread but the work thread itself (Wait from there would wait for
// itself).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace vardolin::platform {

class WorkThread {
public:
    // What ending does with the calls still queued.
    enum class AtEnd { RunQueued, DropQueued };
    static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

    // name: the thread's name as the system shows it (at most 15 bytes
    // are kept). maxQueued: calls waiting beside the one in hand.
    explicit WorkThread(std::string name, AtEnd atEnd = AtEnd::RunQueued, std::size_t maxQueued = kUnbounded);
    // Finishes the call in hand, runs or drops the queued ones (AtEnd),
    // and joins the thread.
    ~WorkThread();
    WorkThread(const WorkThread&) = delete;
    WorkThread& operator=(const WorkThread&) = delete;

    // Queues call; false when the queue is full or the thread ends: the
    // call will not run.
    bool Post(std::function<void()> call);
    // Queues call and gives its result to come. A refused or dropped call's
    // future holds a broken promise.
    template <class F>
    std::future<std::invoke_result_t<F>> Run(F call)
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(call));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result;
    }
    // The calls not yet begun will not run; the one in hand goes on.
    void DropQueued();
    // Returns once every call posted before it has ended or been dropped.
    void Wait();

private:
    void Loop();

    const std::string name_;
    const AtEnd atEnd_;
    const std::size_t maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a call queued, or the end
    std::condition_variable idle_;  // nothing queued and nothing in hand
    std::deque<std::function<void()>> calls_;
    bool running_ = false;  // a call in hand
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace vardolin::platform
