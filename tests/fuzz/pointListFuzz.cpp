// Feeds arbitrary bytes through the point list reader, from memory and from a
// stream, and checks every value it reads against a plain model of the rules.
#include "pointListModel.hpp"
#include "pointlist/pointListReader.hpp"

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

// Reads the count and every triple it asks for, as the conversion does, and
// checks each value against the model's.
void compareWithModel(PointListText& text, std::string_view bytes)
{
    ModelText model = translatedModel(bytes);
    std::uint32_t field = 0;
    const std::uint16_t wantCount =
        modelField(model, field) ? static_cast<std::uint16_t>(field) : 0;
    std::uint16_t numOfPoints = 0;
    readCount(text, numOfPoints);
    require(numOfPoints == wantCount, "the count follows the rules");
    std::uint32_t want[3] = {0, 0, 0};
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    for (std::uint32_t i = 1; i <= numOfPoints; ++i) {
        for (std::uint32_t& v : want) {
            if (!modelField(model, v)) {
                break;
            }
        }
        readTriple(text, x, y, z);
        require(x == static_cast<std::int16_t>(want[0]) &&
                    y == static_cast<std::int16_t>(want[1]) &&
                    z == static_cast<std::int16_t>(want[2]),
                "every triple follows the rules");
    }
}

} // namespace

// Small chunks from memory, so that short inputs cross every chunk edge, and
// the program's own chunks from a stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PointListText text = pointListFromBytes(bytes, 8);
    compareWithModel(text, bytes);
    // fmemopen refuses an empty buffer on some C libraries.
    if (size > 0) {
        std::FILE* inFile = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
        require(inFile != nullptr, "fmemopen");
        PointListText fromStream = pointListFromFile(inFile);
        compareWithModel(fromStream, bytes);
        std::fclose(inFile);
    }
    return 0;
}
