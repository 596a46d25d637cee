// Feeds arbitrary bytes through the reader and the frame writer, from memory
// and from a stream, and checks what must hold for every point list.
#include "conversionRun.hpp"
#include "pointListReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

std::string frameFrom(PointListText& text)
{
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* outFile = open_memstream(&data, &size);
    require(outFile != nullptr, "open_memstream");
    convertPoints(text, outFile);
    require(closeFrameFile(outFile) == exitConverted, "the frame is written whole");
    std::string frame(data, size);
    std::free(data); // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
    return frame;
}

std::string frameFromStream(std::string_view bytes)
{
    std::FILE* inFile = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    require(inFile != nullptr, "fmemopen");
    PointListText text = pointListFromFile(inFile);
    std::string frame = frameFrom(text);
    std::fclose(inFile);
    return frame;
}

// The reading rules, written the plain way, character by character over the
// whole translated text, to check the reader's buffered scans against.
struct ModelText {
    std::string chars;
    std::size_t at = 0;
    int peek() const { return at < chars.size() ? static_cast<unsigned char>(chars[at]) : -1; }
};

ModelText translatedModel(std::string_view bytes)
{
    ModelText text;
    for (const char c : bytes.substr(0, bytes.find('\x1A'))) {
        if (c != '\r') {
            text.chars += c;
        }
    }
    return text;
}

bool modelField(ModelText& text, std::uint32_t& result)
{
    const auto isSpace = [](int c) { return c == ' ' || (c >= 9 && c <= 13); };
    const auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    while (isSpace(text.peek())) {
        ++text.at;
    }
    int length = 0;
    const bool negative = text.peek() == '-';
    if (text.peek() == '-' || text.peek() == '+') {
        ++text.at;
        ++length;
    }
    if (!isDigit(text.peek())) {
        return false;
    }
    std::uint64_t m = 0;
    while (length < 32767 && isDigit(text.peek())) {
        m = m * 10 + static_cast<std::uint64_t>(text.peek() - '0');
        ++text.at;
        ++length;
        if (m > 0xFFFFFFFFU) {
            result = negative ? 0x80000000U : 0x7FFFFFFFU;
            return true;
        }
    }
    result = negative ? 0U - static_cast<std::uint32_t>(m) : static_cast<std::uint32_t>(m);
    return true;
}

// The frame that the rules give for these bytes.
std::string modelFrame(std::string_view bytes)
{
    ModelText text = translatedModel(bytes);
    std::uint32_t field = 0;
    const std::uint16_t count = modelField(text, field) ? static_cast<std::uint16_t>(field) : 0;
    std::string frame("ILDA\0\0\0\0        Quorvex ", 24);
    frame += static_cast<char>(count >> 8);
    frame += static_cast<char>(count & 0xFF);
    frame += std::string("\0\1\0\1\1\0", 6);
    std::uint32_t xyz[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::uint32_t& v : xyz) {
            if (!modelField(text, v)) {
                break;
            }
        }
        for (const std::uint32_t v : xyz) {
            frame += static_cast<char>((v >> 8) & 0xFF);
            frame += static_cast<char>(v & 0xFF);
        }
        frame += std::string("\0\1", 2);
    }
    return frame;
}

void checkFrame(const std::string& frame)
{
    require(frame.size() >= 32, "a whole header");
    const auto byte = [&frame](std::size_t at) { return static_cast<unsigned char>(frame[at]); };
    const std::size_t numOfPoints = byte(24) * 256U + byte(25);
    require(frame.size() == 32 + 8 * numOfPoints, "32 + 8n bytes");
    const std::string fixedStart("ILDA\0\0\0\0        Quorvex ", 24);
    require(frame.compare(0, 24, fixedStart) == 0, "header bytes 0 to 23");
    require(frame.compare(26, 6, std::string("\0\1\0\1\1\0", 6)) == 0, "header bytes 26 to 31");
    for (std::size_t at = 32; at < frame.size(); at += 8) {
        require(byte(at + 6) == 0 && byte(at + 7) == 1, "every record ends in 00 01");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PointListText text = pointListFromBytes(bytes);
    const std::string frame = frameFrom(text);
    checkFrame(frame);
    require(frame == modelFrame(bytes), "the reader follows the rules");
    // fmemopen refuses an empty buffer on some C libraries.
    if (size > 0) {
        require(frameFromStream(bytes) == frame, "a stream reads as memory does");
    }
    return 0;
}
