#include "writingThread.hpp"

#include "fileWriting.hpp"

#include <cerrno>
#include <chrono>
#include <utility>

WritingThread::WritingThread(std::FILE* to) : out(to) {}

WritingThread::~WritingThread()
{
    // What a block threw is its writer's to hear through written(); here
    // it is only waited for.
    for (const std::future<std::string>& block : waiting) {
        block.wait();
    }
}

bool WritingThread::onThread(std::size_t bytes)
{
    if (!thread) {
        if (given + bytes <= firstBytes) {
            return false;
        }
        thread = std::make_unique<WorkerThreads>(1);
    }
    return true;
}

std::string WritingThread::write(std::string bytes, std::function<void(std::string&)> made)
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
    std::string spare;
    const auto ready = [this] {
        return waiting.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    while (!waiting.empty() && (waiting.size() >= mostWaiting || ready())) {
        spare = waiting.front().get();
        waiting.pop_front();
    }
    waiting.push_back(
        thread->start([this, block = std::move(bytes), turn = std::move(made)]() mutable {
            if (turn) {
                turn(block);
            }
            writeNow(block);
            block.clear();
            return std::move(block);
        }));
    return spare;
}

void WritingThread::copy(int from, std::uint64_t offset, std::string_view bytes)
{
    if (!onThread(bytes.size())) {
        given += bytes.size();
        copyNow(from, offset, bytes);
        return;
    }
    while (waiting.size() >= mostWaiting) {
        waiting.front().get();
        waiting.pop_front();
    }
    waiting.push_back(thread->start([this, from, offset, bytes] {
        copyNow(from, offset, bytes);
        return std::string();
    }));
}

void WritingThread::writeNow(std::string& bytes)
{
    if (failed) {
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        failed = true;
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
        waiting.front().get();
        waiting.pop_front();
    }
    if (failed) {
        errno = error;
    }
    return !failed;
}
