#include "ildaWriting.hpp"

namespace {

void appendWord(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

void appendByte(std::string& out, std::uint8_t value)
{
    out += static_cast<char>(value);
}

void appendField(std::string& out, const std::string& field)
{
    std::string eight = field.substr(0, 8);
    eight.resize(8, ' ');
    out += eight;
}

} // namespace

void appendIldaHeader(std::string& out, const IldaHeader& header)
{
    out += "ILDA";
    out.append(3, '\0');
    appendByte(out, header.format);
    appendField(out, header.nameField);
    appendField(out, header.companyField);
    appendWord(out, header.records);
    appendWord(out, header.number);
    appendWord(out, header.total);
    appendByte(out, header.projector);
    out += '\0';
}

void appendIldaRecords(std::string& out, const std::vector<IldaPoint>& points, std::uint8_t format)
{
    const bool threeD = format == 0 || format == 4;
    const bool indexed = format == 0 || format == 1;
    for (const IldaPoint& point : points) {
        appendWord(out, static_cast<std::uint16_t>(point.x));
        appendWord(out, static_cast<std::uint16_t>(point.y));
        if (threeD) {
            appendWord(out, static_cast<std::uint16_t>(point.z));
        }
        appendByte(out, point.status);
        if (indexed) {
            appendByte(out, point.index);
        } else {
            appendByte(out, point.colour.blue);
            appendByte(out, point.colour.green);
            appendByte(out, point.colour.red);
        }
    }
}

void appendIldaPalette(std::string& out, const std::vector<Rgb>& colours)
{
    for (const Rgb& colour : colours) {
        appendByte(out, colour.red);
        appendByte(out, colour.green);
        appendByte(out, colour.blue);
    }
}
