// A regular file's bytes in memory, mapped rather than read, for reading
// from start to end: the pages behind the reading are given back as it goes
// on, so that memory stays small whatever the file's size, and a second
// pass costs no second read of the file. A file shortened while it is
// mapped gives no bus error: what it lost reads as zeros, and shortened()
// tells. Anything else (a pipe, a terminal,
// or any file on Windows) is not mapped, and is read as a stream.
#ifndef POINTS2ILDA_FILE_MAPPING_HPP
#define POINTS2ILDA_FILE_MAPPING_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

class FileMapping {
public:
    // The file's bytes from the stream's position on, which stays as it is.
    explicit FileMapping(std::FILE* file);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    bool mapped() const { return isMapped; }
    std::string_view bytes() const { return view; }
    // The reading has passed offset (of bytes()): the pages before it may go,
    // to come back from the file where they are read again.
    void passed(std::uint64_t offset);
    // The bytes from begin to end (of bytes()) are read, by a reader of its
    // own on any thread: the pages wholly within them may go, where they are
    // many; a few go once passed reaches them.
    void readThrough(std::uint64_t begin, std::uint64_t end) const;
    // The file was cut shorter than it was mapped, and some of what it lost
    // was read (as zeros).
    bool shortened() const;

private:
    void* base = nullptr;
    std::size_t length = 0;    // of the mapping, from the file's start
    std::size_t start = 0;     // of bytes() in the mapping
    std::size_t givenBack = 0; // the pages before it are given back
    std::size_t pageSize = 4096;
    std::string_view view;
    bool isMapped = false;
    int watchPlace = -1; // the place of the mapping among those the bus error handler mends
};

#endif
