// The worker threads: every task's result or exception reaches its future,
// with threads or without, and tasks not started are dropped at the end.
#include "platform/workerThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

namespace {

TEST(WorkerThreads, EveryTaskGivesItsResultOrItsException)
{
    for (const std::size_t threads : {0U, 1U, 4U}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        WorkerThreads workers(threads);
        std::vector<std::future<int>> results;
        for (int i = 0; i < 100; ++i) {
            results.push_back(workers.start([i] {
                if (i % 10 == 7) {
                    throw std::runtime_error("task " + std::to_string(i));
                }
                return i * i;
            }));
        }
        for (int i = 0; i < 100; ++i) {
            if (i % 10 == 7) {
                EXPECT_THROW(results[static_cast<std::size_t>(i)].get(), std::runtime_error);
            } else {
                EXPECT_EQ(results[static_cast<std::size_t>(i)].get(), i * i);
            }
        }
    }
}

TEST(WorkerThreads, WithoutThreadsATaskRunsAtOnce)
{
    WorkerThreads workers(0);
    bool ran = false;
    std::future<void> done = workers.start([&ran] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(WorkerThreads, TheEndWaitsForTheRunningAndDropsTheRest)
{
    std::atomic<int> finished{0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    std::future<void> firstStarted = started.get_future();
    std::future<void> later;
    {
        WorkerThreads workers(1);
        std::future<void> first = workers.start([&] {
            started.set_value();
            released.wait();
            ++finished;
        });
        later = workers.start([&] { ++finished; });
        firstStarted.wait();
        // The one thread is held in the first task: the second is waiting.
        release.set_value();
    }
    EXPECT_GE(finished.load(), 1) << "the running task ended before the threads did";
    // The second ran or was dropped, whose future then says so.
    if (finished.load() == 1) {
        EXPECT_THROW(later.get(), std::future_error);
    }
}

TEST(WorkerThreads, TheDefaultIsTheMachinesCoresWithinTheRange)
{
    EXPECT_GE(defaultJobs(), 1U);
    EXPECT_LE(defaultJobs(), mostJobs);
}

} // namespace
