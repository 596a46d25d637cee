// The ILDA frame: one format-0 header and one record per point, every
// 16-bit value high byte first.
#ifndef POINTS2ILDA_FRAME_WRITER_HPP
#define POINTS2ILDA_FRAME_WRITER_HPP

#include <cstdint>
#include <cstdio>

// Bits 15 to 8 of inWord.
char getMsb(int inWord);
// Bits 7 to 0 of inWord.
char getLsb(int inWord);

// Header bytes 0 to 23: everything up to and including the company name.
void writeHeaderStart(std::FILE* outFile);
// Header bytes 24 to 31: the number of records and the fields behind it.
void writeHeaderRest(std::FILE* outFile, std::uint16_t numOfPoints);
// One 8-byte point record.
void writePointRecord(std::FILE* outFile, std::int16_t x, std::int16_t y, std::int16_t z);

#endif
