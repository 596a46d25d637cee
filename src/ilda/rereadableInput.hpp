// An ILDA input read from its start as often as a program needs: bytes in
// memory, a file that can seek, or a copy of a stream that can't (a pipe,
// standard input) in an unnamed temporary file. A regular file is mapped
// where it can be, so that it is read from the disk once and memory stays
// that of one section however often it is read.
#ifndef POINTS2ILDA_REREADABLE_INPUT_HPP
#define POINTS2ILDA_REREADABLE_INPUT_HPP

#include "ilda/ildaReading.hpp"
#include "platform/fileMapping.hpp"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

class Rereadable {
public:
    // What was read ahead of input's file is part of its start.
    explicit Rereadable(const IldaInput& input);
    ~Rereadable();
    Rereadable(const Rereadable&) = delete;
    Rereadable& operator=(const Rereadable&) = delete;

    // The whole input read from its start, each section given to sink; false,
    // with errno telling why, where the copy or the seek failed.
    bool read(IldaSink& sink, IldaReading& reading);

    // The whole input, where it is in memory (bytes, or a mapped file).
    std::optional<std::string_view> inMemory() const;

    // The input's own file where it is mapped (not a copy of a stream): its
    // descriptor, and where the input starts in it.
    struct OwnFile {
        int descriptor = -1;
        std::uint64_t start = 0;
    };
    std::optional<OwnFile> ownMappedFile() const;

    // The mapped file is shorter now than it was mapped: bytes read from
    // it since may have been lost.
    bool shortenedSinceMapped() const;

private:
    bool fromStart(IldaInput& input);

    std::string_view bytes;
    std::FILE* file;
    std::FILE* copy = nullptr;
    bool copied = true;
    std::int64_t start = 0;
    std::unique_ptr<FileMapping> mapping; // of file, the input's or its copy
};

#endif
