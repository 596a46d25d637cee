// The point list: a count, then x y z triples of decimal integers.
//
// The text rules are this program's own, the same on every host: every
// carriage return is dropped, the first Ctrl-Z (0x1A) ends the input, and a
// number field is an optional sign and digits, at most 32767 characters with
// the sign counted, kept modulo 65536. A magnitude past 4294967295 ends the
// field at that digit and reads as 2147483647 (or -2147483648). A read that
// fails stores nothing and leaves the offending character for the next read;
// a sign with no digit behind it is used up.
#ifndef POINTS2ILDA_POINT_LIST_READER_HPP
#define POINTS2ILDA_POINT_LIST_READER_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

// The most raw bytes read at once, unless a smaller chunk is asked for (the
// tests do, so that short lists cross many chunk edges).
constexpr std::size_t pointListChunkSize = 65536;

// Read position in a point list. Raw bytes come in chunks, from a stream or
// from memory, and each chunk is translated once as it arrives: carriage
// returns taken out, and cut at the first Ctrl-Z. The reads then see only
// translated characters, [next, end) of the buffer. The character a read
// stops at is never consumed, which gives the one character of put-back.
// It owns its buffer, on the heap: it can be moved, not copied.
struct PointListText {
    std::FILE* file = nullptr; // source of more bytes, if any
    std::string_view bytes;    // or the bytes in memory still to come
    std::size_t chunkSize = pointListChunkSize;
    std::size_t next = 0; // first translated character not yet read
    std::size_t end = 0;
    bool ended = false; // end of bytes, Ctrl-Z or a read error: final
    // A chunk, then a NUL behind its last character: neither whitespace, sign
    // nor digit, it stops every scan without a bounds test. The seven bytes
    // after it let eight bytes be looked at from any character.
    std::unique_ptr<unsigned char[]> buffer;
};

// Reads from an open stream. Bytes are taken raw: no host text translation.
// A read error ends the input, and the stream's error indicator tells of it.
PointListText pointListFromFile(std::FILE* inFile, std::size_t chunkSize = pointListChunkSize);
// Reads from bytes in memory, which must outlive the reads.
PointListText pointListFromBytes(std::string_view bytes,
                                 std::size_t chunkSize = pointListChunkSize);

// The "%d" count read: stores the field's low 16 bits, or nothing if it fails.
void readCount(PointListText& text, std::uint16_t& numOfPoints);
// The "%d %d %d" triple read: stores x, then y, then z, and stops at the first
// field that fails, leaving it and those behind it as they were.
void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z);

#endif
