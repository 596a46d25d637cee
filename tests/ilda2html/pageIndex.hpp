// The page's index read back plainly, for the tests: each entry as the
// player holds it, in JSON.
#ifndef POINTS2ILDA_TEST_PAGE_INDEX_HPP
#define POINTS2ILDA_TEST_PAGE_INDEX_HPP

#include <cstddef>
#include <string>
#include <vector>

// The text of the page's element of that id, empty where there is none.
std::string elementText(const std::string& page, const std::string& id);
std::string fromBase64(const std::string& text);
// Each string of a JSON list of strings, as it is written there.
std::vector<std::string> jsonStrings(const std::string& list);
// The bytes of the page's data block: as they stand where its coding is
// "words"; where it is "deltas", each 16-bit word (little-endian) is its
// difference from the word 3 before it (from 0 for the first three), as a
// whole number from 0 (0, -1, 1, -2 as 0, 1, 2, 3) in bytes of 7 bits,
// lowest first, the top bit set where another byte follows.
std::string dataBlock(const std::string& page, std::size_t block);
// The entries of the page's index block, as a JSON list.
std::string indexJson(const std::string& page, std::size_t block);

#endif
