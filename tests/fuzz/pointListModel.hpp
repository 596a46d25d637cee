// The point list's reading rules written the plain way, character by
// character over the whole translated text, for the fuzz targets to check
// the reader's buffered scans and what is said of them against.
#ifndef POINTS2ILDA_TESTS_POINT_LIST_MODEL_HPP
#define POINTS2ILDA_TESTS_POINT_LIST_MODEL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ModelText {
    std::string chars;
    std::vector<std::size_t> rawIndex; // of each character, in the raw bytes
    std::size_t rawEnd = 0;            // where the input ends: a Ctrl-Z or the last byte
    std::size_t at = 0;
    int peek() const { return at < chars.size() ? static_cast<unsigned char>(chars[at]) : -1; }
    // The raw offset of the next character, or of the end.
    std::size_t rawAt() const { return at < chars.size() ? rawIndex[at] : rawEnd; }
};

inline ModelText translatedModel(std::string_view bytes)
{
    ModelText text;
    text.rawEnd = std::min(bytes.find('\x1A'), bytes.size());
    for (std::size_t i = 0; i < text.rawEnd; ++i) {
        if (bytes[i] != '\r') {
            text.chars += bytes[i];
            text.rawIndex.push_back(i);
        }
    }
    return text;
}

// Where a field began (behind the whitespace), and whether it failed on a
// sign with no digit behind it.
struct ModelFieldSeen {
    std::size_t start = 0;
    bool signAlone = false;
};

inline bool modelField(ModelText& text, std::uint32_t& result, ModelFieldSeen* seen = nullptr)
{
    const auto isSpace = [](int c) { return c == ' ' || (c >= 9 && c <= 13); };
    const auto isDigit = [](int c) { return c >= '0' && c <= '9'; };
    while (isSpace(text.peek())) {
        ++text.at;
    }
    if (seen != nullptr) {
        *seen = {text.at, false};
    }
    int length = 0;
    const bool negative = text.peek() == '-';
    if (text.peek() == '-' || text.peek() == '+') {
        ++text.at;
        ++length;
    }
    if (!isDigit(text.peek())) {
        if (seen != nullptr) {
            seen->signAlone = length == 1 && text.peek() != -1;
        }
        return false;
    }
    std::uint64_t m = 0;
    while (length < 32767 && isDigit(text.peek())) {
        m = m * 10 + static_cast<std::uint64_t>(text.peek() - '0');
        ++text.at;
        ++length;
        if (m > 0xFFFFFFFFU) {
            result = negative ? 0x80000000U : 0x7FFFFFFFU;
            return true;
        }
    }
    result = negative ? 0U - static_cast<std::uint32_t>(m) : static_cast<std::uint32_t>(m);
    return true;
}

#endif
