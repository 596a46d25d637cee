#include "pointListReader.hpp"

namespace {

constexpr int endOfInput = -1;
constexpr unsigned char carriageReturn = 0x0D;
constexpr unsigned char ctrlZ = 0x1A;
// Counted from the sign, or from the first digit where there is none.
constexpr int maxFieldLength = 32767;

// Refills the buffer from the file. A short read followed by nothing, or a
// read error, is the end of input for good.
bool refill(PointListText& text)
{
    if (text.file == nullptr) {
        return false;
    }
    const std::size_t got = std::fread(text.buffer.data(), 1, text.buffer.size(), text.file);
    if (got == 0) {
        text.file = nullptr;
        return false;
    }
    text.next = text.buffer.data();
    text.end = text.next + got;
    return true;
}

// The next character after text translation, left unread.
int peekChar(PointListText& text)
{
    while (!text.ended) {
        if (text.next == text.end && !refill(text)) {
            text.ended = true;
            break;
        }
        const unsigned char c = *text.next;
        if (c == ctrlZ) {
            text.ended = true;
            break;
        }
        if (c != carriageReturn) {
            return c;
        }
        ++text.next;
    }
    return endOfInput;
}

// Consumes the character that peekChar has just shown.
void takeChar(PointListText& text)
{
    ++text.next;
}

bool isWhitespace(int c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// One "%d" field. Gives false, storing nothing, on the end of input or on a
// character that can't begin a number; a sign in front of it stays used up.
bool readNumberField(PointListText& text, std::uint32_t& result)
{
    int c = peekChar(text);
    while (isWhitespace(c)) {
        takeChar(text);
        c = peekChar(text);
    }
    int length = 0;
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        takeChar(text);
        length = 1;
        c = peekChar(text);
    }
    if (!isDigit(c)) {
        return false;
    }
    std::uint32_t magnitude = 0;
    while (length < maxFieldLength && isDigit(c)) {
        const auto digit = static_cast<std::uint32_t>(c - '0');
        takeChar(text);
        if (magnitude > (UINT32_MAX - digit) / 10) {
            // Too large: the digit that overflows ends the field.
            result = negative ? 0x80000000U : 0x7FFFFFFFU;
            return true;
        }
        magnitude = magnitude * 10 + digit;
        ++length;
        c = peekChar(text);
    }
    result = negative ? 0U - magnitude : magnitude;
    return true;
}

bool readCoordinate(PointListText& text, std::int16_t& coordinate)
{
    std::uint32_t result = 0;
    if (!readNumberField(text, result)) {
        return false;
    }
    coordinate = static_cast<std::int16_t>(static_cast<std::uint16_t>(result));
    return true;
}

} // namespace

PointListText pointListFromFile(std::FILE* inFile)
{
    PointListText text;
    text.file = inFile;
    return text;
}

PointListText pointListFromBytes(std::string_view bytes)
{
    PointListText text;
    text.next = reinterpret_cast<const unsigned char*>(bytes.data());
    text.end = text.next + bytes.size();
    return text;
}

void readCount(PointListText& text, std::uint16_t& numOfPoints)
{
    std::uint32_t result = 0;
    if (readNumberField(text, result)) {
        numOfPoints = static_cast<std::uint16_t>(result);
    }
}

void readTriple(PointListText& text, std::int16_t& x, std::int16_t& y, std::int16_t& z)
{
    // A separator skips whitespace exactly as a field does, and a field that
    // meets the end of input fails, so three fields in a row are the triple.
    if (readCoordinate(text, x) && readCoordinate(text, y)) {
        readCoordinate(text, z);
    }
}
