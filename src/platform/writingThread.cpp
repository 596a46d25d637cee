/*
 * Sends blocks to a stream in order, on the caller's thread while the output is small and through
 * a queue with one worker after that. Each queued block leaves a future, which both bounds what
 * waits and hands the block's memory back for reuse. The failure state and the count of unsent
 * bytes pass from the caller to the worker with the first task, so the caller reads them again
 * only after taking every future, as written() does.
 */
#include "writingThread.hpp"

#include "fileWriting.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

WritingThread::WritingThread(std::FILE* to, WaitingLimit with) : out(to), limit(with) {}

WritingThread::~WritingThread()
{
    // What a block threw is its writer's to hear through written(); here
    // it is only waited for.
    for (const Waiting& block : waiting) {
        // WorkerThreads drops tasks not started when it is destroyed, so without this wait the
        // blocks still queued would be lost.
        block.block.wait();
    }
}

bool WritingThread::onThread(std::size_t bytes)
{
    if (!thread) {
        // With 5 MiB given, a block of 3 MiB still stays here; one byte more starts the thread.
        if (given + bytes <= firstBytes) {
            return false;
        }
        thread = std::make_unique<WorkerThreads>(1);
    }
    return true;
}

std::string WritingThread::takeFirst()
{
    // Off the queue before its result is asked: a block that threw leaves
    // no future spent behind it, which the end would wait for.
    Waiting first = std::move(waiting.front());
    waiting.pop_front();
    waitingWeight -= first.weight;
    return first.block.get();
}

std::string WritingThread::makeRoom(std::uint64_t weight)
{
    std::string spare;
    const auto ready = [this] {
        return waiting.front().block.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    // Subtracting from the limit can't wrap, as adding two weights could. With a limit of 100 and
    // 70 waiting, a weight of 40 exceeds the 30 left, so the first block is taken. A block heavier
    // than the whole limit goes in once the queue is empty.
    while (!waiting.empty() &&
           (waiting.size() >= limit.blocks ||
            weight > limit.bytes - std::min(limit.bytes, waitingWeight) || ready())) {
        spare = takeFirst();
    }
    waitingWeight += weight;
    return spare;
}

std::string WritingThread::write(std::string bytes, std::function<void(std::string&)> made,
                                 std::size_t holds)
{
    if (!onThread(bytes.size())) {
        if (made) {
            made(bytes);
        }
        // What is written counts, as made.
        given += bytes.size();
        writeNow(bytes);
        bytes.clear();
        return bytes;
    }
    const std::uint64_t weight = std::uint64_t{bytes.size()} + holds;
    std::string spare = makeRoom(weight);
    waiting.push_back(
        {thread->start([this, block = std::move(bytes), turn = std::move(made)]() mutable {
             if (turn) {
                 turn(block);
             }
             writeNow(block);
             block.clear();
             // A captured string isn't moved by a plain return: it would be copied, and its memory
             // not handed back.
             return std::move(block);
         }),
         weight});
    return spare;
}

void WritingThread::copy(int from, std::uint64_t offset, std::string_view bytes)
{
    if (!onThread(bytes.size())) {
        given += bytes.size();
        copyNow(from, offset, bytes);
        return;
    }
    // A copy holds no memory of its own.
    static_cast<void>(makeRoom(0));
    waiting.push_back({thread->start([this, from, offset, bytes] {
                           copyNow(from, offset, bytes);
                           return std::string();
                       }),
                       0});
}

void WritingThread::writeNow(std::string& bytes)
{
    if (failed) {
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        failed = true;
        // errno belongs to each thread, so it is kept here for written() to set on the caller's.
        error = errno;
        return;
    }
    sent(bytes.size());
}

void WritingThread::copyNow(int from, std::uint64_t offset, std::string_view bytes)
{
    if (failed) {
        return;
    }
    if (!writeCopyOfFile(out, from, offset, bytes, bySystem)) {
        failed = true;
        error = errno;
        return;
    }
    sent(bytes.size());
}

void WritingThread::sent(std::size_t bytes)
{
    unsent += bytes;
    if (unsent >= writeBehindBytes) {
        writeBehind(out);
        unsent = 0;
    }
}

bool WritingThread::written()
{
    while (!waiting.empty()) {
        static_cast<void>(takeFirst());
    }
    if (failed) {
        errno = error;
    }
    return !failed;
}
