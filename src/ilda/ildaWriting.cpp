#include "ildaWriting.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace {

void putWord(char* at, std::uint16_t value)
{
    at[0] = static_cast<char>(value >> 8);
    at[1] = static_cast<char>(value & 0xFF);
}

// An 8-byte field: cut to 8, padded with blanks.
void putField(char* at, std::string_view field)
{
    if (field.size() >= 8) {
        std::memcpy(at, field.data(), 8);
        return;
    }
    std::memcpy(at, field.data(), field.size());
    std::fill(at + field.size(), at + 8, ' ');
}

// One record written at `at`, in a format known at compile time, with the
// status byte and the colour given; `at` is moved past it.
template <std::uint8_t format>
void putRecord(char*& at, const IldaPoint& point, std::uint8_t status, const Rgb& colour)
{
    putWord(at, static_cast<std::uint16_t>(point.x));
    putWord(at + 2, static_cast<std::uint16_t>(point.y));
    at += 4;
    if constexpr (isThreeDFormat(format)) {
        putWord(at, static_cast<std::uint16_t>(point.z));
        at += 2;
    }
    at[0] = static_cast<char>(status);
    if constexpr (isIndexedFormat(format)) {
        at[1] = static_cast<char>(point.index);
        at += 2;
    } else {
        at[1] = static_cast<char>(colour.blue);
        at[2] = static_cast<char>(colour.green);
        at[3] = static_cast<char>(colour.red);
        at += 4;
    }
}

// Each record as it stands.
template <std::uint8_t format>
void putRecords(char* at, const std::vector<IldaPoint>& points)
{
    for (const IldaPoint& point : points) {
        putRecord<format>(at, point, point.status, point.colour);
    }
}

// The same, with the status as the standard form has it: the blanking bit
// kept, the last-point bit on the last point alone, reserved bits 0; in
// true colour a blanked point dark. Gives how many were made dark.
template <std::uint8_t format>
std::size_t putStandardRecords(char* at, const std::vector<IldaPoint>& points)
{
    std::size_t darkened = 0;
    const std::size_t last = points.size() - 1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const IldaPoint& point = points[i];
        const auto status = static_cast<std::uint8_t>((point.status & blankingBit) |
                                                      (i == last ? lastPointBit : 0));
        // A blanked point shows no light whatever its colour, but a reader
        // that ignores the status byte shows it: it is written dark.
        const bool dark = !isIndexedFormat(format) && (status & blankingBit) != 0;
        darkened += dark && !(point.colour == Rgb{}) ? 1U : 0U;
        putRecord<format>(at, point, status, dark ? Rgb{} : point.colour);
    }
    return darkened;
}

// The same for records as they stood in a file, copied and set right in
// place.
template <std::uint8_t format>
std::size_t setStandardRecords(char* at, std::size_t count)
{
    constexpr std::size_t size = ildaRecordBytes(format);
    constexpr std::size_t statusAt = isThreeDFormat(format) ? 6 : 4;
    std::size_t darkened = 0;
    char* status = at + statusAt;
    for (std::size_t i = 0; i < count; ++i, status += size) {
        const auto kept =
            static_cast<std::uint8_t>((static_cast<std::uint8_t>(*status) & blankingBit) |
                                      (i + 1 == count ? lastPointBit : 0));
        *status = static_cast<char>(kept);
        if constexpr (!isIndexedFormat(format)) {
            if ((kept & blankingBit) != 0 && (status[1] != 0 || status[2] != 0 || status[3] != 0)) {
                status[1] = status[2] = status[3] = 0;
                ++darkened;
            }
        }
    }
    return darkened;
}

// The out grown by `bytes`, and where they begin.
char* grownBy(std::string& out, std::size_t bytes)
{
    const std::size_t start = out.size();
    out.resize(start + bytes);
    return out.data() + start;
}

// Calls f with the frame format (0, 1, 4 or 5; any other is taken as 5)
// as a compile-time constant, so that each format's record loop is its own.
template <typename F>
decltype(auto) withFormat(std::uint8_t format, const F& f)
{
    switch (format) {
    case 0:
        return f(std::integral_constant<std::uint8_t, 0>{});
    case 1:
        return f(std::integral_constant<std::uint8_t, 1>{});
    case 4:
        return f(std::integral_constant<std::uint8_t, 4>{});
    default:
        return f(std::integral_constant<std::uint8_t, 5>{});
    }
}

} // namespace

void appendIldaHeader(std::string& out, const IldaHeader& header)
{
    const std::size_t start = out.size();
    out.resize(start + 32);
    char* const bytes = out.data() + start;
    std::memcpy(bytes, "ILDA\0\0\0", 7);
    bytes[7] = static_cast<char>(header.format);
    putField(bytes + 8, header.nameField);
    putField(bytes + 16, header.companyField);
    putWord(bytes + 24, header.records);
    putWord(bytes + 26, header.number);
    putWord(bytes + ildaTotalAt, header.total);
    bytes[ildaProjectorAt] = static_cast<char>(header.projector);
    bytes[31] = 0;
}

void appendIldaRecords(std::string& out, const std::vector<IldaPoint>& points, std::uint8_t format)
{
    withFormat(format, [&](auto known) {
        constexpr std::uint8_t frameFormat = decltype(known)::value;
        putRecords<frameFormat>(grownBy(out, points.size() * ildaRecordBytes(frameFormat)), points);
    });
}

void appendIldaPalette(std::string& out, const std::vector<Rgb>& colours)
{
    for (const Rgb& colour : colours) {
        out += static_cast<char>(colour.red);
        out += static_cast<char>(colour.green);
        out += static_cast<char>(colour.blue);
    }
}

std::size_t appendStandardRecords(std::string& out, const std::vector<IldaPoint>& points,
                                  std::uint8_t format)
{
    if (points.empty()) {
        return 0;
    }
    return withFormat(format, [&](auto known) {
        constexpr std::uint8_t frameFormat = decltype(known)::value;
        return putStandardRecords<frameFormat>(
            grownBy(out, points.size() * ildaRecordBytes(frameFormat)), points);
    });
}

std::size_t appendStandardFrame(std::string& out, std::string_view header, std::string_view records,
                                std::uint16_t number, std::uint16_t total, std::uint8_t projector)
{
    constexpr std::size_t headerBytes = 32;
    // Appended, not grown and filled: a large frame's records are not
    // cleared first.
    const std::size_t start = out.size();
    out.append(header.data(), headerBytes);
    out.append(records);
    char* const bytes = out.data() + start;
    std::memset(bytes + 4, 0, 3);
    putWord(bytes + 26, number);
    putWord(bytes + ildaTotalAt, total);
    bytes[ildaProjectorAt] = static_cast<char>(projector);
    bytes[31] = 0;
    const auto format = static_cast<std::uint8_t>(bytes[7]);
    return withFormat(format, [&](auto known) {
        constexpr std::uint8_t frameFormat = decltype(known)::value;
        return setStandardRecords<frameFormat>(bytes + headerBytes,
                                               records.size() / ildaRecordBytes(frameFormat));
    });
}
