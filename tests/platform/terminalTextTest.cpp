/*
 * Checks how untrusted text is made printable: control characters and marks of text direction
 * become visible escapes, while ordinary UTF-8 passes through. The terminal form keeps other stray
 * bytes as they are, the shortening form adds a limit on length, and the page and markup forms
 * escape each byte that is not part of valid UTF-8. Expected strings are spelled in bytes, so a
 * doubled backslash stands for a visible one.
 */
#include "platform/terminalText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TerminalText, ControlsAreWrittenOut)
{
    struct Case {
        std::string name;
        std::string text;
        std::string shown;
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\x9b2J" in
    // one piece would swallow the 2. The bytes e0 82 85 would decode to U+0085 if overlong forms
    // were accepted. Instead they are judged singly, so e0 stays and 82 and 85 are escaped.
    const std::vector<Case> cases = {
        {"plain text", "show.ild", "show.ild"},
        {"C0 controls and DEL", "a\nb\r\t\x1b[2J\x7f", "a\\nb\\r\\t\\x1b[2J\\x7f"},
        {"UTF-8 is kept", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa6",
         "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\xa6"},
        {"C1 controls in UTF-8", "a\xc2\x85z\xc2\x9b", "a\\u0085z\\u009b"},
        {"C1 bytes outside UTF-8",
         "a\x9b"
         "2J\x80\x9f",
         "a\\x9b2J\\x80\\x9f"},
        {"a C1 byte behind a cut sequence", "\xe2\x9b", "\xe2\\x9b"},
        {"other bytes outside UTF-8 are kept", "\xa0\xff\xc0\xaf", "\xa0\xff\xc0\xaf"},
        {"the controls of text direction",
         "a\xe2\x80\xaa\xe2\x80\xae"
         "b\xe2\x81\xa6\xe2\x81\xa9",
         "a\\u202a\\u202eb\\u2066\\u2069"},
        {"the marks of direction",
         "a\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c"
         "b",
         "a\\u200e\\u200f\\u061cb"},
        {"their neighbours are kept", "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
        {"an overlong form is no C1 control", "\xe0\x82\x85", "\xe0\\x82\\x85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapedForTerminal(c.text), c.shown);
    }
}

TEST(TerminalText, ALongTextIsCutWithAnEllipsis)
{
    struct Case {
        std::string name;
        std::string text;
        // Counts characters of the text before escaping, and the ellipsis comes on top. With 3,
        // "a", the escape byte and "[" are kept and show as "a\x1b[...".
        std::size_t most;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"shorter", "hello", 8, "hello"},
        {"just as long", "hello", 5, "hello"},
        {"one longer", "hello!", 5, "hello..."},
        {"empty", "", 3, ""},
        {"UTF-8 counts a character as one and is never cut", "\xc3\xa9t\xc3\xa9\xe2\x82\xac", 3,
         "\xc3\xa9t\xc3\xa9..."},
        {"controls are escaped, counted as the bytes they are", "a\x1b[2Jb", 3, "a\\x1b[..."},
        {"a byte outside UTF-8 counts as one", "\xff\xff\xffx", 3, "\xff\xff\xff..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortenedForTerminal(c.text, c.most), c.shown);
    }
}

// For a page or a picture the rule is the same, and every byte outside
// UTF-8 is written out, so that what it gives is UTF-8 throughout.
TEST(TerminalText, TextForAPageIsUtf8Throughout)
{
    EXPECT_EQ(escapedAsUtf8("M\xc3\xbcller \xe2\x80\xae\x1b\xc2\x85"),
              "M\xc3\xbcller \\u202e\\x1b\\u0085");
    // The terminal form keeps a0, ff, c0 and af. Here they are escaped, as is e9, a lone Latin-1
    // letter.
    EXPECT_EQ(escapedAsUtf8("caf\xe9 \xa0\xff\xc0\xaf\x9b"), "caf\\xe9 \\xa0\\xff\\xc0\\xaf\\x9b");
    EXPECT_EQ(escapedAsUtf8("\xe2\x82"), "\\xe2\\x82") << "a cut sequence";
    EXPECT_EQ(escapedAsUtf8("\xf0\x9f\x94\xa6"), "\xf0\x9f\x94\xa6");
    // In markup the markup characters are entities besides.
    EXPECT_EQ(markupText("<a href=\"x\">&amp;</a> caf\xc3\xa9\xe9\x1b"),
              "&lt;a href=&quot;x&quot;&gt;&amp;amp;&lt;/a&gt; caf\xc3\xa9\\xe9\\x1b");
}

} // namespace
