// Work spread over the machine's cores: a few threads that run the tasks
// given them, and the number of them a run takes by default.
#ifndef POINTS2ILDA_WORKER_THREADS_HPP
#define POINTS2ILDA_WORKER_THREADS_HPP

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The most threads a run may be given.
constexpr std::size_t mostJobs = 256;

// The machine's cores, at least 1 and at most mostJobs; 1 where the build
// has no threads.
std::size_t defaultJobs();

// Threads that run the tasks given to them, in the order given. Each task
// gives a future of its result (or of its exception). Destroyed, they drop
// the tasks not started and wait for those running.
class WorkerThreads {
public:
    // As many threads as the system gives, up to count; with none, every
    // task runs at once on the caller's thread.
    explicit WorkerThreads(std::size_t count);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    template <typename Task>
    auto start(Task task) -> std::future<decltype(task())>
    {
        return queued(std::move(task), false);
    }

    // The same, the task run before those given and not yet started.
    template <typename Task>
    auto startFirst(Task task) -> std::future<decltype(task())>
    {
        return queued(std::move(task), true);
    }

private:
    template <typename Task>
    auto queued(Task task, bool first) -> std::future<decltype(task())>
    {
        using Result = decltype(task());
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        give([packaged] { (*packaged)(); }, first);
        return result;
    }
    void give(std::function<void()> task, bool first);
    void work();

    std::mutex mutex;
    std::condition_variable given;
    std::deque<std::function<void()>> tasks;
    bool ending = false;
    std::vector<std::thread> threads;
};

#endif
