#include "workerThreads.hpp"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

std::size_t defaultJobs()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, mostJobs);
}

WorkerThreads::WorkerThreads(std::size_t count)
{
    threads.reserve(count);
    try {
        while (threads.size() < count) {
            threads.emplace_back([this] { work(); });
        }
    } catch (const std::system_error&) {
        // The system gives no more threads: the run goes on with those made.
    } catch (const std::bad_alloc&) {
        // Nor memory for one more: the same, rather than end with threads
        // running that no one joins.
    }
}

WorkerThreads::~WorkerThreads()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ending = true;
        tasks.clear();
    }
    given.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void WorkerThreads::give(std::function<void()> task, bool first)
{
    if (threads.empty()) {
        task();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (first) {
            tasks.push_front(std::move(task));
        } else {
            tasks.push_back(std::move(task));
        }
    }
    given.notify_one();
}

void WorkerThreads::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex);
            given.wait(lock, [this] { return ending || !tasks.empty(); });
            if (ending) {
                return;
            }
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        // A packaged task keeps its own exception for its future.
        task();
    }
}
