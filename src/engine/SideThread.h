#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace vardolin::engine {

// One long-lived thread that runs calls handed to it in turn, for a part of
// a reading that overlaps another part's wait. A thread made per poll would
// cost its start every tick and, in glibc, a malloc arena of its own for
// each of the many threads that come and go. Started at its first call;
// ending it waits for the calls already handed over.
class SideThread {
public:
    SideThread() = default;
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    template <class F>
    std::future<std::invoke_result_t<F>> Run(F call)
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F>()>>(std::move(call));
        auto result = task->get_future();
        Post([task] { (*task)(); });
        return result;
    }

private:
    void Post(std::function<void()> call);
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> calls_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace vardolin::engine
