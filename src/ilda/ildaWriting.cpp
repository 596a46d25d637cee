#include "ildaWriting.hpp"

#include <algorithm>
#include <array>

namespace {

void putWord(char* at, std::uint16_t value)
{
    at[0] = static_cast<char>(value >> 8);
    at[1] = static_cast<char>(value & 0xFF);
}

// An 8-byte field: cut to 8, padded with blanks.
void putField(char* at, const std::string& field)
{
    const std::size_t kept = std::min<std::size_t>(field.size(), 8);
    std::copy_n(field.data(), kept, at);
    std::fill(at + kept, at + 8, ' ');
}

// Each record written in place, in a format known at compile time.
template <std::uint8_t format>
void putRecords(char* at, const std::vector<IldaPoint>& points)
{
    constexpr bool threeD = format == 0 || format == 4;
    constexpr bool indexed = format == 0 || format == 1;
    for (const IldaPoint& point : points) {
        putWord(at, static_cast<std::uint16_t>(point.x));
        putWord(at + 2, static_cast<std::uint16_t>(point.y));
        at += 4;
        if constexpr (threeD) {
            putWord(at, static_cast<std::uint16_t>(point.z));
            at += 2;
        }
        at[0] = static_cast<char>(point.status);
        if constexpr (indexed) {
            at[1] = static_cast<char>(point.index);
            at += 2;
        } else {
            at[1] = static_cast<char>(point.colour.blue);
            at[2] = static_cast<char>(point.colour.green);
            at[3] = static_cast<char>(point.colour.red);
            at += 4;
        }
    }
}

} // namespace

void appendIldaHeader(std::string& out, const IldaHeader& header)
{
    std::array<char, 32> bytes{'I', 'L', 'D', 'A'};
    bytes[7] = static_cast<char>(header.format);
    putField(bytes.data() + 8, header.nameField);
    putField(bytes.data() + 16, header.companyField);
    putWord(bytes.data() + 24, header.records);
    putWord(bytes.data() + 26, header.number);
    putWord(bytes.data() + ildaTotalAt, header.total);
    bytes[ildaProjectorAt] = static_cast<char>(header.projector);
    out.append(bytes.data(), bytes.size());
}

void appendIldaRecords(std::string& out, const std::vector<IldaPoint>& points, std::uint8_t format)
{
    const bool threeD = format == 0 || format == 4;
    const bool indexed = format == 0 || format == 1;
    const std::size_t size = std::size_t{4} + (threeD ? 2U : 0U) + (indexed ? 2U : 4U);
    const std::size_t start = out.size();
    out.resize(start + points.size() * size);
    char* at = out.data() + start;
    switch (format) {
    case 0:
        putRecords<0>(at, points);
        break;
    case 1:
        putRecords<1>(at, points);
        break;
    case 4:
        putRecords<4>(at, points);
        break;
    default:
        putRecords<5>(at, points);
        break;
    }
}

void appendIldaPalette(std::string& out, const std::vector<Rgb>& colours)
{
    for (const Rgb& colour : colours) {
        out += static_cast<char>(colour.red);
        out += static_cast<char>(colour.green);
        out += static_cast<char>(colour.blue);
    }
}
