#pragma once
// A call that must not wait for ever, run so that a test fails instead of
// hanging when it does: opening a FIFO for reading waits for a writer.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vardolin::testsupport {

// Runs fn on a thread of its own and says whether it returned within limit.
// If not, each FIFO in fifos is opened for writing and closed again, a few
// times, which lets a reader stuck in its open go on to an empty file; a
// call still stuck after that ends the test program.
inline bool FinishesWithin(std::chrono::milliseconds limit, const std::vector<std::string>& fifos,
                           const std::function<void()>& fn)
{
    using namespace std::chrono_literals;
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        fn();
        done.set_value();
    });
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    for (int round = 0; round < 100 && finished.wait_for(50ms) != std::future_status::ready; ++round)
        for (const auto& path : fifos) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    if (finished.wait_for(0ms) != std::future_status::ready) {
        std::fprintf(stderr, "a call blocked for good; ending the test program\n");
        std::abort();
    }
    worker.join();
    return inTime;
}

}  // namespace vardolin::testsupport
