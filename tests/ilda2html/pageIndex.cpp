#include "pageIndex.hpp"

#include <array>
#include <initializer_list>
#include <utility>

// The text of the page's element of that id, empty where there is none.
std::string elementText(const std::string& page, const std::string& id)
{
    const std::size_t at = page.find("id=\"" + id + "\"");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = page.find('>', at) + 1;
    return page.substr(from, page.find("</script>", from) - from);
}

std::string fromBase64(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned bits = 0;
    int held = 0;
    for (const char c : text) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string::npos) {
            break;
        }
        bits = (bits << 6 | static_cast<unsigned>(value)) & 0xFFFFFFU;
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 0xFFU);
        }
    }
    return bytes;
}

// Each string of a JSON list of strings, as it is written there.
std::vector<std::string> jsonStrings(const std::string& list)
{
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] != '"') {
            continue;
        }
        std::size_t end = i + 1;
        while (list[end] != '"') {
            end += list[end] == '\\' ? 2U : 1U;
        }
        strings.push_back(list.substr(i, end + 1 - i));
        i = end;
    }
    return strings;
}

// The entries of an index block, each as the player holds it, in JSON. An
// entry is a mask of three bytes, bit i (lowest first) set for each field i
// written, then those fields, little-endian: its offset (4 bytes), points,
// lit points, dwells (2 each), the loop-back's kind (1) and colour (2), its
// name's place in the block's names (2), its data block (4), the
// loop-back's dash and gap (2 each), the letter of its depth (1), the count
// of its runs (2), the longest
// run's x, y (signed), points and first point, the spot's x, y (signed) and
// first point (2 each), and which of those two and "noLight" it has (1:
// bits 1, 2 and 4); where the count of runs is written, each run's length
// and how many (2 each) follow. A field not written is the entry before's, 0 before the
// first, but the offset: the end of the frame before (6 bytes a point, 2
// more with depth 3, 8 a dwell) in the same data block, else 0.
std::string indexJson(const std::string& page, std::size_t block)
{
    const std::string bytes = fromBase64(elementText(page, "index-" + std::to_string(block)));
    const std::vector<std::string> names =
        jsonStrings(elementText(page, "names-" + std::to_string(block)));
    constexpr std::array<int, 20> widths = {4, 2, 2,  2,  1, 2, 2,  4,  2, 2,
                                            1, 2, -2, -2, 2, 2, -2, -2, 2, 1};
    std::array<long long, 20> v{};
    std::vector<std::pair<long long, long long>> runs;
    std::size_t at = 0;
    const auto number = [&](int width) {
        const int size = width < 0 ? -width : width;
        unsigned long long value = 0;
        for (int k = size - 1; k >= 0; --k) {
            value =
                value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
        }
        at += static_cast<std::size_t>(size);
        const unsigned long long half = 1ULL << (8 * size - 1);
        return width < 0 && value >= half
                   ? static_cast<long long>(value) - 2 * static_cast<long long>(half)
                   : static_cast<long long>(value);
    };
    std::string json = "[";
    while (at < bytes.size()) {
        const std::string mask = bytes.substr(at, 3);
        at += 3;
        const std::array<long long, 20> before = v;
        bool offsetWritten = false;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if ((static_cast<unsigned char>(mask[i / 8]) >> (i % 8) & 1U) == 0) {
                continue;
            }
            v[i] = number(widths[i]);
            offsetWritten = offsetWritten || i == 0;
        }
        if ((static_cast<unsigned char>(mask[1]) & 0x08U) != 0) {
            runs.clear();
            for (long long r = 0; r < v[11]; ++r) {
                const long long length = number(2);
                runs.emplace_back(length, number(2));
            }
        }
        if (!offsetWritten) {
            v[0] = v[7] != before[7]
                       ? 0
                       : before[0] + before[1] * (before[10] == '3' ? 8 : 6) + before[3] * 8;
        }
        const auto numbers = [&](std::initializer_list<long long> values) {
            std::string text;
            for (const long long value : values) {
                text += (text.empty() ? "[" : ",") + std::to_string(value);
            }
            return text + "]";
        };
        std::string still;
        const auto member = [&](const std::string& name, const std::string& value) {
            still += (still.empty() ? "{\"" : ",\"") + name + "\":" + value;
        };
        if (!runs.empty()) {
            std::string list;
            for (const auto& [length, count] : runs) {
                list += (list.empty() ? "[" : ",") + numbers({length, count});
            }
            member("runs", list + "]");
        }
        if ((v[19] & 1) != 0) {
            member("longest", numbers({v[12], v[13], v[14], v[15]}));
        }
        if ((v[19] & 2) != 0) {
            member("oneSpot", numbers({v[16], v[17], v[18]}));
        }
        if ((v[19] & 4) != 0) {
            member("noLight", "true");
        }
        json += (json.size() == 1 ? "" : ",") + numbers({v[0], v[1], v[2], v[3], v[4], v[5]});
        json.pop_back();
        json += "," + names.at(static_cast<std::size_t>(v[6])) + "," +
                numbers({v[7], v[8], v[9]}).substr(1);
        json.pop_back();
        json += ",\"" + std::string(1, static_cast<char>(v[10])) + "\"," +
                (still.empty() ? "{" : still) + "}]";
    }
    return json + "]";
}

std::string dataBlock(const std::string& page, std::size_t block)
{
    const std::string id = "data-" + std::to_string(block);
    const std::string bytes = fromBase64(elementText(page, id));
    if (page.find("id=\"" + id + "\" data-coding=\"deltas\">") == std::string::npos) {
        return bytes;
    }
    std::vector<unsigned> words;
    for (std::size_t at = 0; at < bytes.size();) {
        unsigned number = 0;
        for (unsigned shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            number |= (byte & 0x7FU) << shift;
            if (byte < 0x80) {
                break;
            }
        }
        const int difference =
            number % 2 == 0 ? static_cast<int>(number / 2) : -static_cast<int>((number + 1) / 2);
        const unsigned back = words.size() >= 3 ? words[words.size() - 3] : 0;
        words.push_back(static_cast<unsigned>(static_cast<int>(back) + difference) & 0xFFFFU);
    }
    std::string raw;
    for (const unsigned word : words) {
        raw += static_cast<char>(word & 0xFFU);
        raw += static_cast<char>(word >> 8);
    }
    return raw;
}
