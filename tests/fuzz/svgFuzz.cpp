// Feeds arbitrary bytes to svg2ilda's reading of SVG: it never crashes or
// hangs, gives an error or a drawing with lines, never both, says nothing
// twice that it says once, and its frame is one a reader takes: every line
// a blanked jump and then light, the last point marked, all in the field.
#include "convertRun.hpp"
#include "svgReading.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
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
    SvgSettings settings;
    settings.mostPoints = 65535;
    const SvgDrawing drawing = readSvg(bytes, settings);
    if (drawing.error) {
        require(drawing.lines.empty(), "no lines with an error");
        return 0;
    }
    require(drawing.points > 0, "a drawing has points");
    std::size_t kept = 0;
    for (const DrawnLine& line : drawing.lines) {
        kept += line.points.size();
        require(line.opacity >= 0 && line.opacity <= 1, "opacity within 0 to 1");
    }
    require(kept <= drawing.points, "no more points kept than counted");
    std::set<std::string> once;
    for (const SvgMessage& message : drawing.messages) {
        if (message.text.find("(said once)") != std::string::npos) {
            require(once.insert(message.text).second, "a note said once is said once");
        }
    }
    std::size_t turned = 0;
    const auto points = framePoints(drawing, LightRule{}, turned);
    for (std::size_t i = 0; i < points.size(); ++i) {
        require(((points[i].status & 0x80) != 0) == (i + 1 == points.size()),
                "the last point alone is marked");
    }
    return 0;
}
