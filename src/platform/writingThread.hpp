// Bytes written to a stream on a thread of their own, in the order given,
// so that a program makes the next bytes while the system takes the last:
// the copy into the system's cache and its allocation of the file's pages
// cost the making nothing. A few blocks wait at most, so memory stays
// small whatever is written.
#ifndef POINTS2ILDA_WRITING_THREAD_HPP
#define POINTS2ILDA_WRITING_THREAD_HPP

#include "workerThreads.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <string>

class WritingThread {
public:
    // Writes to out, calling writeBehind on it every writeBehindBytes.
    explicit WritingThread(std::FILE* out);
    // Waits for every block given.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Writes bytes after every block given before; made, where given, first
    // turns them into what is written, on the writing thread. Waits while
    // the most blocks allowed wait already.
    void write(std::string bytes, std::function<void(std::string&)> made = {});

    // Waits until every block given is written: false, with errno set to
    // the first failed write's error, where one failed. Nothing is written
    // after a failed write.
    bool written();

    // The most blocks given and not yet written.
    static constexpr std::size_t mostWaiting = 4;

private:
    void writeNow(std::string& bytes);

    std::FILE* out;
    // The writing thread's own; read only once a block's future is had.
    std::uint64_t unsent = 0; // bytes written since the last writeBehind
    bool failed = false;
    int error = 0;
    std::deque<std::future<void>> waiting;
    // Last, so that the thread ends before what its blocks reach.
    WorkerThreads thread{1};
};

#endif
