// Feeds arbitrary bytes to the ILDA reader as a file, and draws what it
// keeps: nothing may crash, and the picture stays a plain ASCII document
// whatever the file's names hold.
#include "ilda/ildaReading.hpp"
#include "svgDrawing.hpp"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the frame, so that later frames are drawn too.
    const std::size_t wanted = size > 0 ? 1 + data[0] % 4 : 1;
    const IldaFile file = readIlda(bytes, wanted);
    if (!file.error.empty()) {
        return 0;
    }
    require(file.frameCount >= wanted, "the frame asked for was found");
    require(!file.frame.points.empty(), "a frame has points: 0 records is the closing header");
    require(file.frame.offset + 32 + file.frame.points.size() * 6 <= size,
            "the records lie in the file");
    const std::string svg = drawSvg(file.frame, wanted, file.frameCount);
    require(svg.rfind("<?xml", 0) == 0 && svg.size() > 7 &&
                svg.compare(svg.size() - 7, 7, "</svg>\n") == 0,
            "one whole document");
    for (const char c : svg) {
        require(c == '\n' || (c >= ' ' && c <= '~'), "printable ASCII only");
    }
    return 0;
}
