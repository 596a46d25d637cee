// Builds ILDA files for the tests, section by section, independently of the
// program's own writer and reader.
#ifndef POINTS2ILDA_TESTS_ILDA_BYTES_HPP
#define POINTS2ILDA_TESTS_ILDA_BYTES_HPP

#include <cstdint>
#include <initializer_list>
#include <string>

struct Header {
    int format = 0;
    int records = 0;
    int number = 0;
    int total = 1;
    int projector = 0;
    std::string name = "frame";
    std::string company = "tests";
};

inline std::string word(int value)
{
    const auto bits = static_cast<std::uint16_t>(value);
    return {static_cast<char>(bits >> 8), static_cast<char>(bits & 0xFF)};
}

inline std::string byteString(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int v : values) {
        bytes += static_cast<char>(v);
    }
    return bytes;
}

inline std::string padded(std::string text)
{
    text.resize(8, ' ');
    return text;
}

inline std::string header(const Header& h)
{
    return "ILDA" + byteString({0, 0, 0, h.format}) + padded(h.name) + padded(h.company) +
           word(h.records) + word(h.number) + word(h.total) + byteString({h.projector, 0});
}

inline Header frameHeader(int format, int records, int number = 0, int total = 1, int projector = 0)
{
    Header h;
    h.format = format;
    h.records = records;
    h.number = number;
    h.total = total;
    h.projector = projector;
    return h;
}

inline Header paletteHeader(int colours)
{
    Header h;
    h.format = 2;
    h.records = colours;
    h.total = 0;
    return h;
}

inline std::string closingHeader()
{
    Header h;
    h.records = 0;
    h.total = 0;
    return header(h);
}

// Format 0: x, y, z, status, colour index.
inline std::string record0(int x, int y, int z, int status, int index)
{
    return word(x) + word(y) + word(z) + byteString({status, index});
}
// Format 1: x, y, status, colour index.
inline std::string record1(int x, int y, int status, int index)
{
    return word(x) + word(y) + byteString({status, index});
}
// Format 4: x, y, z, status, blue, green, red.
inline std::string record4(int x, int y, int z, int status, int red, int green, int blue)
{
    return word(x) + word(y) + word(z) + byteString({status, blue, green, red});
}
// Format 5: x, y, status, blue, green, red.
inline std::string record5(int x, int y, int status, int red, int green, int blue)
{
    return word(x) + word(y) + byteString({status, blue, green, red});
}

#endif
