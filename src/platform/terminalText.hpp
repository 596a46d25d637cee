// Text from a file or a command line, made safe to show on a terminal.
#ifndef POINTS2ILDA_TERMINAL_TEXT_HPP
#define POINTS2ILDA_TERMINAL_TEXT_HPP

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The text with every control character written out (\n, \r, \t, \x1b ...),
// so that none reaches a terminal raw and a message stays one line: C1
// controls too, as bytes 0x80 to 0x9F outside UTF-8 (\x9b) and in UTF-8
// (\u0085), and the controls of text direction (\u202e, \u2066, \u200f,
// \u061c ...). Other bytes, UTF-8 included, are kept.
std::string escapedForTerminal(std::string_view text);

// The text as escapedForTerminal shows it, cut behind its first `most`
// characters with "..." where it is longer, so that a long word keeps a
// message short. A UTF-8 character counts as one and is never cut.
std::string shortenedForTerminal(std::string_view text, std::size_t most);

// The same text for a page or a picture, which are UTF-8 throughout: as
// escapedForTerminal writes it, and every other byte outside UTF-8 written
// out too (\xe9), as the terminal programs write the bytes they escape.
std::string escapedAsUtf8(std::string_view text);

// The text as escapedAsUtf8 gives it, with the markup characters & < > "
// written as entities, so that it can stand in an element or a quoted
// attribute of a page or a picture and never end either.
std::string markupText(std::string_view text);

// One byte as it is shown in a message: 'x' for a printable character, and
// its escape, such as \x1b or \xef, for any other.
std::string shownByte(unsigned char byte);

// One message about a file, as every program here says it on err:
// "PROGRAM: FILE: LEVEL: TEXT", the file's name escaped.
void tellAbout(std::FILE* err, const char* program, const std::string& fileName, const char* level,
               const std::string& text);

// What failed and the system's reason, an errno value saved at the failing
// call: "can't write: File too large".
std::string systemError(const std::string& what, int error);

#endif
