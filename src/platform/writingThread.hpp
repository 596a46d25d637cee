// Bytes written to a stream on a thread of their own, in the order given,
// so that a program makes the next bytes while the system takes the last:
// the copy into the system's cache and its allocation of the file's pages
// cost the making nothing. A few blocks wait at most, so memory stays
// small whatever is written: a writer of many small blocks, each made on
// another thread, lets more of them wait, so that the writing thread does
// not stop at each to wait for its making. The first few megabytes are
// written on the caller's thread: a small file is written before a thread
// would have started.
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

// How much may wait to be written: blocks, and the bytes they hold (as
// given, before they are made).
struct WaitingLimit {
    std::size_t blocks = 4;
    std::uint64_t bytes = UINT64_MAX;
};

class WritingThread {
public:
    // Writes to the stream to, calling writeBehind on it every
    // writeBehindBytes, with as much waiting as with lets.
    explicit WritingThread(std::FILE* to, WaitingLimit with = {});
    // Waits for every block given.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Writes bytes after every block given before; made, where given, first
    // turns them into what is written, on the writing thread. Waits while
    // the most blocks allowed wait already. Gives an empty string, with the
    // memory of a block written where one is, for the next bytes. holds is
    // what the making holds besides bytes, as the limit counts it.
    std::string write(std::string bytes, std::function<void(std::string&)> made = {},
                      std::size_t holds = 0);

    // Writes the bytes that stand at offset in the file open as from after
    // every block given before, copied there by the system where it can
    // (see writeCopyOfFile); they must stay as they are until written.
    void copy(int from, std::uint64_t offset, std::string_view bytes);

    // Waits until every block given is written: false, with errno set to
    // the first failed write's error, where one failed. Nothing is written
    // after a failed write.
    bool written();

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
    // Waits for the first block while more than the limit would wait with
    // one of weight more, or while it is written already; gives its memory.
    std::string makeRoom(std::uint64_t weight);
    // Waits for the first block and takes it off the queue; gives its
    // memory, or throws what its making threw.
    std::string takeFirst();

    std::FILE* out;
    // The writing thread's own; read only once a block's future is had.
    std::uint64_t unsent = 0; // bytes written since the last writeBehind
    bool failed = false;
    bool bySystem = true; // copies are made by the system, as far as it can
    int error = 0;
    std::uint64_t given = 0; // bytes written here, as made
    WaitingLimit limit;
    struct Waiting {
        std::future<std::string> block; // gives its memory back
        std::uint64_t weight = 0;       // as the limit counts it
    };
    std::deque<Waiting> waiting;
    std::uint64_t waitingWeight = 0;
    // Last, so that the thread ends before what its blocks reach; made once
    // the first bytes are written.
    std::unique_ptr<WorkerThreads> thread;
};

#endif
