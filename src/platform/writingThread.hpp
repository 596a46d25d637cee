// Bytes written to a stream on a thread of their own, in the order given,
// so that a program makes the next bytes while the system takes the last:
// the copy into the system's cache and its allocation of the file's pages
// cost the making nothing. A few blocks wait at most, so memory stays
// small whatever is written. The first few megabytes are written on the
// caller's thread: a small file is written before a thread would have
// started.
#ifndef POINTS2ILDA_WRITING_THREAD_HPP
#define POINTS2ILDA_WRITING_THREAD_HPP

#include "workerThreads.hpp"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

class WritingThread {
public:
    // Writes to the stream to, calling writeBehind on it every
    // writeBehindBytes.
    explicit WritingThread(std::FILE* to);
    // Waits for every block given.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Writes bytes after every block given before; made, where given, first
    // turns them into what is written, on the writing thread. Waits while
    // the most blocks allowed wait already. Gives an empty string, with the
    // memory of a block written where one is, for the next bytes.
    std::string write(std::string bytes, std::function<void(std::string&)> made = {});

    // Writes the bytes that stand at offset in the file open as from after
    // every block given before, copied there by the system where it can
    // (see writeCopyOfFile); they must stay as they are until written.
    void copy(int from, std::uint64_t offset, std::string_view bytes);

    // Waits until every block given is written: false, with errno set to
    // the first failed write's error, where one failed. Nothing is written
    // after a failed write.
    bool written();

    // The most blocks given and not yet written.
    static constexpr std::size_t mostWaiting = 4;
    // The bytes written on the caller's thread before the writing thread
    // starts.
    static constexpr std::uint64_t firstBytes = std::uint64_t{8} << 20;

private:
    void writeNow(std::string& bytes);
    void copyNow(int from, std::uint64_t offset, std::string_view bytes);
    void sent(std::size_t bytes);
    // Makes the writing thread once the first bytes are written here: false
    // while they are still written on the caller's thread.
    bool onThread(std::size_t bytes);

    std::FILE* out;
    // The writing thread's own; read only once a block's future is had.
    std::uint64_t unsent = 0; // bytes written since the last writeBehind
    bool failed = false;
    bool bySystem = true; // copies are made by the system, as far as it can
    int error = 0;
    std::uint64_t given = 0;                      // bytes written here, as made
    std::deque<std::future<std::string>> waiting; // each gives its memory back
    // Last, so that the thread ends before what its blocks reach; made once
    // the first bytes are written.
    std::unique_ptr<WorkerThreads> thread;
};

#endif
