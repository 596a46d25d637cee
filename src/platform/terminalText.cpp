#include "terminalText.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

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

namespace {

// The length of the UTF-8 sequence that starts at text[i], and its code
// point; 0 where none does (a stray byte, a cut or overlong sequence).
std::size_t utf8At(std::string_view text, std::size_t i, char32_t& code)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char least = 0x80; // the second byte's range, which rules out
    unsigned char most = 0xBF;  // overlong forms, surrogates and past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        least = lead == 0xE0 ? 0xA0 : 0x80;
        most = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        least = lead == 0xF0 ? 0x90 : 0x80;
        most = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < least || byte(i + 1) > most) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) {
            return 0;
        }
        code = code << 6 | (byte(i + k) & 0x3FU);
    }
    return length;
}

// C1 controls, and the controls that turn the direction of the text around
// it (embeddings, overrides, isolates and the marks of direction), which
// would make a message read otherwise than it is written.
bool isControlCharacter(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069) || code == 0x200E || code == 0x200F || code == 0x061C;
}

void appendCodeEscape(std::string& out, char32_t code)
{
    constexpr const char* digits = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += digits[(code >> shift) & 0xFU];
    }
}

// The one rule of both: with writeStrayBytes, every byte outside UTF-8 is
// written out, where a terminal is given those from 0xA0 as they are.
std::string escapedText(std::string_view text, bool writeStrayBytes)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendEscape(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = utf8At(text, i, code);
        if (length == 0) {
            // Not UTF-8: 0x80 to 0x9F are controls on a terminal of 8-bit
            // characters (0x9B starts a command there, as ESC [ does).
            if (byte <= 0x9F || writeStrayBytes) {
                appendHex(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
        } else if (isControlCharacter(code)) {
            appendCodeEscape(out, code);
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

} // namespace

std::string escapedForTerminal(std::string_view text)
{
    return escapedText(text, false);
}

std::string escapedAsUtf8(std::string_view text)
{
    return escapedText(text, true);
}

std::string markupText(std::string_view text)
{
    std::string out;
    for (const char c : escapedAsUtf8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string shortenedForTerminal(std::string_view text, std::size_t most)
{
    std::size_t end = 0;
    for (std::size_t characters = 0; end < text.size() && characters < most; ++characters) {
        char32_t code = 0;
        end += std::max<std::size_t>(utf8At(text, end, code), 1);
    }
    return end < text.size() ? escapedForTerminal(text.substr(0, end)) + "..."
                             : escapedForTerminal(text);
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

std::string systemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}
