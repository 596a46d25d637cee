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
#include <string>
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
    int readError = 0;  // errno as a read from file failed, if one did
    // A chunk, then a NUL behind its last character: neither whitespace, sign
    // nor digit, it stops every scan without a bounds test. The seven bytes
    // after it let eight bytes be looked at from any character.
    std::unique_ptr<unsigned char[]> buffer;
};

// Reads from an open stream. Bytes are taken raw: no host text translation.
// A read error ends the input; the stream's error indicator tells of it, and
// readError keeps errno as the read failed.
PointListText pointListFromFile(std::FILE* inFile, std::size_t chunkSize = pointListChunkSize);
// Reads from bytes in memory, which must outlive the reads.
PointListText pointListFromBytes(std::string_view bytes,
                                 std::size_t chunkSize = pointListChunkSize);

// The "%d" count read: stores the field's low 16 bits, or nothing if it fails.
void readCount(PointListText& text, std::uint16_t& numOfPoints);
// The "%d %d %d" triple read: stores x, then y, then z, and stops at the first
// field that fails, leaving it and those behind it as they were.
void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z);

// How a number field ended.
enum class FieldEnd : std::uint8_t {
    plain,    // at a character that is no digit, or at the end of input
    tooLong,  // at its 32767th character: the digits behind begin another field
    tooLarge, // at the digit that took the magnitude past 4294967295
};

// Why a number field stored nothing.
enum class FieldFailure : std::uint8_t {
    endOfInput, // before any digit (a sign in front of the end is used up)
    notANumber, // at a character that can't begin one, which stays unread
    signAlone,  // a sign with no digit behind it: used up, the next read goes on behind it
};

// What a read passes by, for a program that explains a list rather than
// converting it. Positions are indexes into the translated characters of the
// chunk last delivered; the raw bytes of that chunk came with chunkRead. The
// conversion reads without one, and pays nothing for the hooks.
struct PointListObserver {
    virtual ~PointListObserver() = default;
    // The raw bytes of the next chunk, before the translation.
    virtual void chunkRead(const unsigned char* raw, std::size_t size) = 0;
    // A Ctrl-Z at this raw index of the chunk just read ends the input.
    virtual void inputCut(std::size_t rawIndex) = 0;
    // A field's sign, or its first digit where it has none, stands here.
    virtual void fieldStarted(std::size_t at) = 0;
    // A field ended in front of this index (the chunk's end at the end of
    // input), with its sign and its magnitude (any value when tooLarge).
    virtual void fieldEnded(std::size_t next, FieldEnd how, bool negative,
                            std::uint32_t magnitude) = 0;
    // A field failed here (the chunk's end at the end of input).
    virtual void fieldFailed(std::size_t at, FieldFailure why) = 0;
};

// The same reads, telling observer what they pass by.
void readCount(PointListText& text, std::uint16_t& numOfPoints, PointListObserver& observer);
void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z,
                PointListObserver& observer);

// What stands where a read stopped, to be shown: the characters from the next
// one up to the next whitespace or the end of input, at most `most` of them,
// used up. The converter never reads this way.
std::string readWord(PointListText& text, std::size_t most, PointListObserver& observer);

#endif
