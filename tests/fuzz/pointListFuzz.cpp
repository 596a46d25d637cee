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
    // fmemopen refuses an empty buffer on some C libraries.
    if (size > 0) {
        require(frameFromStream(bytes) == frame, "a stream reads as memory does");
    }
    return 0;
}
