#include "terminalText.hpp"

#include <cstddef>

namespace {

void appendHex(std::string& out, unsigned value)
{
    constexpr const char* digits = "0123456789abcdef";
    out += "\\x";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

void appendEscape(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        appendHex(out, byte);
        break;
    }
}

} // namespace

std::string escapedForTerminal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: control characters too, on terminals that read UTF-8.
            out += "\\u00";
            const auto code = static_cast<unsigned char>(text[++i]);
            constexpr const char* digits = "0123456789abcdef";
            out += digits[code >> 4];
            out += digits[code & 0xF];
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string shownByte(unsigned char byte)
{
    if (byte >= 0x20 && byte < 0x7F) {
        return std::string("'") + static_cast<char>(byte) + "'";
    }
    std::string out;
    if (byte < 0x20 || byte == 0x7F) {
        appendEscape(out, byte);
    } else {
        appendHex(out, byte);
    }
    return out;
}

void tellAbout(std::FILE* err, const char* program, const std::string& fileName, const char* level,
               const std::string& text)
{
    std::fprintf(err, "%s: %s: %s: %s\n", program, escapedForTerminal(fileName).c_str(), level,
                 text.c_str());
}
