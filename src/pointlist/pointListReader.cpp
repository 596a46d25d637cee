#include "pointListReader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char ctrlZ = 0x1A;
// Counted from the sign, or from the first digit where there is none.
constexpr int maxFieldLength = 32767;

// The conversion's observer: every hook is empty and inlined away, so the
// conversion runs the same code as a reader without hooks.
struct NoObserver {
    void chunkRead(const unsigned char* /*raw*/, std::size_t /*size*/) {}
    void inputCut(std::size_t /*rawIndex*/) {}
    void fieldStarted(std::size_t /*at*/) {}
    void fieldEnded(std::size_t /*next*/, FieldEnd /*how*/, bool /*negative*/,
                    std::uint32_t /*magnitude*/)
    {
    }
    void fieldFailed(std::size_t /*at*/, FieldFailure /*why*/) {}
};

// Raw bytes into the buffer: how many, 0 once the source has no more. A read
// error ends the input just as the end of the file does.
std::size_t fetchRawBytes(PointListText& text)
{
    if (text.file != nullptr) {
        const std::size_t got = std::fread(text.buffer.get(), 1, text.chunkSize, text.file);
        if (got < text.chunkSize && std::ferror(text.file) != 0) {
            text.readError = errno; // kept before any later call can change it
        }
        return got;
    }
    const std::size_t size = std::min(text.bytes.size(), text.chunkSize);
    if (size == 0) {
        return 0; // the bytes may be gone (null) once a Ctrl-Z has been met
    }
    std::memcpy(text.buffer.get(), text.bytes.data(), size);
    text.bytes.remove_prefix(size);
    return size;
}

// The text translation of one chunk, in place: nothing from the first Ctrl-Z
// on is ever read, and every carriage return is dropped. Gives the new size.
template <class Observer>
std::size_t translate(PointListText& text, std::size_t size, Observer& observer)
{
    unsigned char* const data = text.buffer.get();
    if (const void* stop = std::memchr(data, ctrlZ, size)) {
        size = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - data);
        text.file = nullptr;
        text.bytes = {};
        observer.inputCut(size);
    }
    auto* out = static_cast<unsigned char*>(std::memchr(data, carriageReturn, size));
    if (out == nullptr) {
        return size;
    }
    const unsigned char* in = out + 1;
    const unsigned char* const last = data + size;
    while (in < last) {
        const auto* cr = static_cast<const unsigned char*>(
            std::memchr(in, carriageReturn, static_cast<std::size_t>(last - in)));
        const unsigned char* const runEnd = cr != nullptr ? cr : last;
        std::memmove(out, in, static_cast<std::size_t>(runEnd - in));
        out += runEnd - in;
        in = runEnd + 1;
    }
    return static_cast<std::size_t>(out - data);
}

// Fills the buffer with the next translated characters; false at the end of
// input, which is final.
template <class Observer>
bool refill(PointListText& text, Observer& observer)
{
    while (!text.ended) {
        const std::size_t raw = fetchRawBytes(text);
        if (raw == 0) {
            text.ended = true;
            break;
        }
        observer.chunkRead(text.buffer.get(), raw);
        text.next = 0;
        text.end = translate(text, raw, observer);
        text.buffer[text.end] = 0;
        if (text.end > 0) {
            return true;
        }
    }
    return false;
}

inline bool isWhitespace(int c)
{
    return c <= ' ' && (c == ' ' || (c >= 0x09 && c <= 0x0D));
}

inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// Scans below go through a local pointer, and the NUL behind the chunk's last
// character, which is neither whitespace, sign nor digit, stops each of them:
// only there do they look at the chunk's end. This is the conversion's hot loop.

bool atChunkEnd(const PointListText& text, const unsigned char* p)
{
    return p == text.buffer.get() + text.end;
}

// Past the chunk's end: the first character of the next chunk, or nullptr at
// the end of input.
template <class Observer>
const unsigned char* nextChunk(PointListText& text, Observer& observer)
{
    text.next = text.end;
    return refill(text, observer) ? text.buffer.get() : nullptr;
}

std::size_t indexOf(const PointListText& text, const unsigned char* p)
{
    return static_cast<std::size_t>(p - text.buffer.get());
}

void moveTo(PointListText& text, const unsigned char* p)
{
    text.next = indexOf(text, p);
}

// The value of eight digit values, one a byte, the first in the lowest byte.
inline std::uint32_t eightDigitsValue(std::uint64_t digits)
{
    digits = digits * 10 + (digits >> 8); // pairs
    digits = (((digits & 0x000000FF000000FFU) * (100 + (1000000ULL << 32))) +
              (((digits >> 16) & 0x000000FF000000FFU) * (1 + (10000ULL << 32)))) >>
             32;
    return static_cast<std::uint32_t>(digits);
}

// One "%d" field. Gives false, storing nothing, on the end of input or on a
// character that can't begin a number; a sign in front of it stays used up.
template <class Observer>
[[gnu::always_inline]] inline bool readNumberField(PointListText& text, std::uint32_t& result,
                                                   Observer& observer)
{
    const unsigned char* p = text.buffer.get() + text.next;
    for (;;) {
        while (isWhitespace(*p)) {
            ++p;
        }
        if (!atChunkEnd(text, p)) {
            break;
        }
        if ((p = nextChunk(text, observer)) == nullptr) {
            observer.fieldFailed(text.end, FieldFailure::endOfInput);
            return false;
        }
    }
    int length = 0;
    const bool negative = *p == '-';
    const bool hasSign = *p == '-' || *p == '+';
    if (!hasSign && !isDigit(*p)) {
        observer.fieldFailed(indexOf(text, p), FieldFailure::notANumber);
        moveTo(text, p);
        return false;
    }
    observer.fieldStarted(indexOf(text, p));
    if (hasSign) {
        ++p;
        length = 1;
        if (atChunkEnd(text, p) && (p = nextChunk(text, observer)) == nullptr) {
            observer.fieldFailed(text.end, FieldFailure::endOfInput);
            return false;
        }
        if (!isDigit(*p)) {
            observer.fieldFailed(indexOf(text, p), FieldFailure::signAlone);
            moveTo(text, p);
            return false;
        }
    }
    // Most fields are a few digits inside the chunk. Where the host is
    // little-endian, eight bytes are looked at at once: a run of up to seven
    // digits, ended by a character in the chunk, can't pass 0xFFFFFFFF nor
    // the length limit, and its value comes from a few multiplications.
    const unsigned char* const firstDigit = p;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t bytes = 0;
        std::memcpy(&bytes, p, sizeof bytes);
        // A byte is a digit when it minus 0x30 is 0 to 9. Borrows and carries
        // only disturb the bytes behind the first other one, never looked at.
        const std::uint64_t digits = bytes - 0x3030303030303030U;
        const std::uint64_t others =
            (digits | (digits + 0x7676767676767676U)) & 0x8080808080808080U;
        if (others != 0) {
            const int count = std::countr_zero(others) / 8; // 1 to 7: *p is a digit
            p += count;
            if (!atChunkEnd(text, p)) {
                moveTo(text, p);
                // Shifted up, the run's digits stand behind leading zeros.
                const std::uint32_t m = eightDigitsValue(digits << (64 - 8 * count));
                result = negative ? 0U - m : m;
                observer.fieldEnded(text.next, FieldEnd::plain, negative, m);
                return true;
            }
            p = firstDigit;
        }
    }
    // Any other field, digit by digit.
    std::uint64_t magnitude = 0; // wide enough to hold one step past 0xFFFFFFFF
    for (;;) {
        // The digits in this chunk, up to the field's limit.
        const unsigned char* const first = p;
        const auto room = static_cast<std::size_t>(maxFieldLength - length);
        const unsigned char* const chunkEnd = text.buffer.get() + text.end;
        const unsigned char* const limit =
            static_cast<std::size_t>(chunkEnd - p) > room ? p + room : chunkEnd;
        while (p != limit && isDigit(*p)) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
            if (magnitude > UINT32_MAX) {
                // Too large: the digit that overflows ends the field.
                moveTo(text, p);
                result = negative ? 0x80000000U : 0x7FFFFFFFU;
                observer.fieldEnded(text.next, FieldEnd::tooLarge, negative, 0);
                return true;
            }
        }
        length += static_cast<int>(p - first);
        if (!atChunkEnd(text, p)) {
            moveTo(text, p);
            break;
        }
        p = nextChunk(text, observer);
        if (p == nullptr || !isDigit(*p)) {
            break; // at the end of input, or with the position at the chunk's start
        }
    }
    const auto m = static_cast<std::uint32_t>(magnitude);
    result = negative ? 0U - m : m;
    const bool cut = length >= maxFieldLength && isDigit(text.buffer[text.next]);
    observer.fieldEnded(text.next, cut ? FieldEnd::tooLong : FieldEnd::plain, negative, m);
    return true;
}

template <class Observer>
[[gnu::always_inline]] inline bool readCoordinate(PointListText& text, std::int16_t& coordinate,
                                                  Observer& observer)
{
    std::uint32_t result = 0;
    if (!readNumberField(text, result, observer)) {
        return false;
    }
    coordinate = static_cast<std::int16_t>(static_cast<std::uint16_t>(result));
    return true;
}

} // namespace

PointListText pointListFromFile(std::FILE* inFile, std::size_t chunkSize)
{
    PointListText text = pointListFromBytes({}, chunkSize);
    text.file = inFile;
    return text;
}

PointListText pointListFromBytes(std::string_view bytes, std::size_t chunkSize)
{
    PointListText text;
    text.bytes = bytes;
    text.chunkSize = chunkSize;
    // Zeroed, so the first scan stops at once at the sentinel and refills.
    text.buffer = std::make_unique<unsigned char[]>(chunkSize + 8);
    return text;
}

namespace {

template <class Observer>
void countRead(PointListText& text, std::uint16_t& numOfPoints, Observer& observer)
{
    std::uint32_t result = 0;
    if (readNumberField(text, result, observer)) {
        numOfPoints = static_cast<std::uint16_t>(result);
    }
}

template <class Observer>
void tripleRead(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z,
                Observer& observer)
{
    // A separator skips whitespace exactly as a field does, and a field that
    // meets the end of input fails, so three fields in a row are the triple.
    if (readCoordinate(text, x, observer) && readCoordinate(text, y, observer)) {
        readCoordinate(text, z, observer);
    }
}

} // namespace

void readCount(PointListText& text, std::uint16_t& numOfPoints)
{
    NoObserver none;
    countRead(text, numOfPoints, none);
}

void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z)
{
    NoObserver none;
    tripleRead(text, x, y, z, none);
}

void readCount(PointListText& text, std::uint16_t& numOfPoints, PointListObserver& observer)
{
    countRead(text, numOfPoints, observer);
}

void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z,
                PointListObserver& observer)
{
    tripleRead(text, x, y, z, observer);
}

std::string readWord(PointListText& text, std::size_t most, PointListObserver& observer)
{
    std::string word;
    while (word.size() < most && (text.next < text.end || refill(text, observer))) {
        const unsigned char c = text.buffer[text.next];
        if (isWhitespace(c)) {
            break;
        }
        word.push_back(static_cast<char>(c));
        ++text.next;
    }
    return word;
}
