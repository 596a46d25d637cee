// Writing ILDA sections in the standard form of revision 011: reserved
// bytes 0, every number high byte first. The caller decides each field.
#ifndef POINTS2ILDA_ILDA_WRITING_HPP
#define POINTS2ILDA_ILDA_WRITING_HPP

#include "ildaReading.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct IldaHeader {
    std::uint8_t format = 0;
    // 8 bytes each, as they will stand; the text they view outlives the header.
    std::string_view nameField = "        ";
    std::string_view companyField = "        ";
    std::uint16_t records = 0;
    std::uint16_t number = 0;
    std::uint16_t total = 0;
    std::uint8_t projector = 0;
};

// Offsets of a header's fields that a rewriting sets.
constexpr std::size_t ildaHeaderBytes = 32;
constexpr std::size_t ildaRecordsAt = 24;
constexpr std::size_t ildaNumberAt = 26;
// Offsets of the fields that are only known once every frame is written.
constexpr std::size_t ildaTotalAt = 28;
constexpr std::size_t ildaProjectorAt = 30;

// Appends the 32 bytes of a header.
void appendIldaHeader(std::string& out, const IldaHeader& header);

// Appends a frame as read, its 32 header bytes and its records, in the
// standard form without taking it apart: the header's reserved bytes 0, the
// frame's number, total frames and projector set, the records as
// appendStandardRecords sets them. Gives how many blanked points had
// another colour.
std::size_t appendStandardFrame(std::string& out, std::string_view header, std::string_view records,
                                std::uint16_t number, std::uint16_t total, std::uint8_t projector);

// Appends one record a point in a frame format (0, 1, 4 or 5): coordinates
// (Z only in 3-D), the status byte as it stands, then the point's colour
// index or its true colour.
void appendIldaRecords(std::string& out, const std::vector<IldaPoint>& points, std::uint8_t format);

// The same in the standard form: each status byte keeps only the blanking
// bit, the last point alone has the last-point bit, and in true colour
// (formats 4 and 5) a blanked point is written 0, 0, 0, so that no reader
// that ignores the status byte shows it lit. Gives how many blanked points
// had another colour.
std::size_t appendStandardRecords(std::string& out, const std::vector<IldaPoint>& points,
                                  std::uint8_t format);

// Appends the records of a palette: red, green, blue each.
void appendIldaPalette(std::string& out, const std::vector<Rgb>& colours);

#endif
