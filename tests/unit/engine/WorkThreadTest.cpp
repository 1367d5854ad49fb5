#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/WorkThread.h"

using namespace vardolin;
using platform::WorkThread;

namespace {

// Holds the work thread inside a call until the test opens it.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    void Hold() const { ASSERT_EQ(opened.wait_for(std::chrono::seconds(60)), std::future_status::ready); }
};

}  // namespace

TEST(WorkThread, RunsEveryCallInTurnOnOneThreadOfItsOwn)
{
    WorkThread work("test");
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(work.Post([&, i] {
            const std::lock_guard hold(lock);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    work.Wait();
    const std::lock_guard hold(lock);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[std::size_t(i)], i);
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    for (const auto& id : threads)
        EXPECT_EQ(id, threads.front());
    EXPECT_EQ(work.Run([] { return 7; }).get(), 7);
}

TEST(WorkThread, BoundedQueueRefusesPastItsBoundBesideTheCallInHand)
{
    WorkThread work("test", WorkThread::AtEnd::RunQueued, 2);
    Gate gate;
    std::promise<void> inHand;
    std::atomic<int> ran{0};
    ASSERT_TRUE(work.Post([&] {
        inHand.set_value();
        gate.Hold();
    }));
    ASSERT_EQ(inHand.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(work.Post([&] { ran += 1; }));
    EXPECT_TRUE(work.Post([&] { ran += 10; }));
    EXPECT_FALSE(work.Post([&] { ran += 100; }));
    auto refused = work.Run([] { return 1; });
    gate.open.set_value();
    work.Wait();
    EXPECT_EQ(ran.load(), 11);
    EXPECT_THROW(refused.get(), std::future_error);
    // Room again once the queue emptied.
    EXPECT_TRUE(work.Post([&] { ran += 1000; }));
    work.Wait();
    EXPECT_EQ(ran.load(), 1011);
}

TEST(WorkThread, DropQueuedLeavesTheCallInHandAndBreaksTheDroppedResults)
{
    WorkThread work("test");
    Gate gate;
    std::atomic<bool> inHandEnded{false};
    std::promise<void> inHand;
    work.Post([&] {
        inHand.set_value();
        gate.Hold();
        inHandEnded = true;
    });
    ASSERT_EQ(inHand.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto dropped = work.Run([] { return 1; });
    work.DropQueued();
    gate.open.set_value();
    work.Wait();
    EXPECT_TRUE(inHandEnded);
    EXPECT_THROW(dropped.get(), std::future_error);
    EXPECT_EQ(work.Run([] { return 2; }).get(), 2);
}

// Ending while a call is in hand: it finishes; the queued ones run or go as
// the owner chose. The call in hand holds until the end has begun (a post
// is refused), counting the probes the queue took before that.
TEST(WorkThread, EndingFinishesTheCallInHandThenRunsOrDropsTheQueue)
{
    struct Case {
        WorkThread::AtEnd atEnd;
        bool queuedRun;
    };
    for (const Case c : {Case{WorkThread::AtEnd::RunQueued, true}, Case{WorkThread::AtEnd::DropQueued, false}}) {
        SCOPED_TRACE(c.queuedRun ? "RunQueued" : "DropQueued");
        auto work = std::make_unique<WorkThread>("test", c.atEnd);
        WorkThread* raw = work.get();
        Gate gate;
        std::promise<void> inHand;
        std::atomic<int> queuedRan{0}, probesTaken{0};
        std::atomic<bool> inHandEnded{false}, sawEnd{false};
        raw->Post([&] {
            inHand.set_value();
            gate.Hold();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (int n = 0; n < 1000000 && std::chrono::steady_clock::now() < until; ++n) {
                if (!raw->Post([&] { ++queuedRan; })) {
                    sawEnd = true;
                    break;
                }
                ++probesTaken;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            inHandEnded = true;
        });
        for (int i = 0; i < 3; ++i)
            raw->Post([&] { ++queuedRan; });
        ASSERT_EQ(inHand.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        gate.open.set_value();
        work.reset();
        EXPECT_TRUE(sawEnd);
        EXPECT_TRUE(inHandEnded);
        EXPECT_EQ(queuedRan.load(), c.queuedRun ? 3 + probesTaken.load() : 0);
    }
}
