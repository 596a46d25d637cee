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
// The entries of the page's index block, as a JSON list.
std::string indexJson(const std::string& page, std::size_t block);

#endif
