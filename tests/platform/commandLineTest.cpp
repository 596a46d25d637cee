/*
 * Runs argument lists through a table of option rules and checks what lands in the caller's
 * variables, what stays behind as operands, and the exact words of a refusal. A helper builds the
 * table over a fresh set of defaults for each run, so no case sees what another stored. Accepted
 * and refused lists share that table, which lets the two tests cover both sides of the same
 * limits. The last test skips the parsing and hands operands and an optional OUT straight to the
 * step that settles the two file names.
 */
#include "platform/commandLine.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// What a table of every kind of option leaves where its options go.
struct Kept {
    bool loud = false;
    // Lies inside the rule's range of 1000 to 200000 and differs from the rates the cases pass, so
    // a default left alone can't be mistaken for a value that was read.
    std::uint32_t rate = 30000;
    // Empty until the option is given, which keeps a projector of 0 apart from no projector.
    std::optional<std::uint8_t> projector;
    std::string out = "-";
    std::string colour;
};

struct Read {
    std::optional<CommandLine> line;
    Kept kept;
    std::string problem;
};

Read readWithTable(const std::vector<std::string>& args)
{
    // The rules write into this object through references, so it is declared before them and
    // outlives them. Each call starts again from the defaults.
    Read read;
    Kept& kept = read.kept;
    const std::vector<OptionRule> rules = {
        flagRule("--loud", kept.loud),
        numberRule("--rate", 1000, 200000, kept.rate),
        numberRule("--projector", 0, 255, kept.projector),
        fileRule("-o", kept.out),
        textRule("--colour", "a colour: red or green",
                 [&](const std::string& text, std::string& why) {
                     // The check comes before the store: a refused text leaves the colour as it
                     // was, and the reason set here becomes the problem the caller sees.
                     if (text != "red" && text != "green") {
                         why = "--colour takes red or green";
                         return false;
                     }
                     kept.colour = text;
                     return true;
                 }),
    };
    read.line = readCommandLine(args, rules, read.problem);
    return read;
}

TEST(CommandLine, EveryKindOfOptionIsReadFromItsTable)
{
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool loud;
        std::uint32_t rate;
        std::optional<std::uint8_t> projector;
        std::string out;
        std::string colour;
        std::vector<std::string> operands;
    };
    // The rates 1000 and 200000 are the two ends of the range and both are accepted. An empty {}
    // in the projector's place means no value, as std::nullopt does.
    const std::vector<Case> cases = {
        {"nothing given", {"in"}, false, 30000, std::nullopt, "-", "", {"in"}},
        {"a flag", {"--loud", "in"}, true, 30000, std::nullopt, "-", "", {"in"}},
        {"a number, then its value", {"--rate", "1000", "in"}, false, 1000, {}, "-", "", {"in"}},
        {"a number joined by =", {"--rate=200000"}, false, 200000, {}, "-", "", {}},
        {"an optional number", {"--projector", "0"}, false, 30000, std::uint8_t{0}, "-", "", {}},
        {"the last of the same wins",
         {"--rate=2000", "--rate", "3000"},
         false,
         3000,
         {},
         "-",
         "",
         {}},
        {"-o anywhere", {"in", "-o", "out", "--loud"}, true, 30000, {}, "out", "", {"in"}},
        {"-o -", {"-o", "-", "in"}, false, 30000, {}, "-", "", {"in"}},
        {"-o of a name that begins with '-'", {"-o", "-x"}, false, 30000, {}, "-x", "", {}},
        {"a text", {"--colour=red"}, false, 30000, {}, "-", "red", {}},
        {"'-' alone is an operand", {"-"}, false, 30000, {}, "-", "", {"-"}},
        {"-- ends the options",
         {"--", "--loud", "-o"},
         false,
         30000,
         {},
         "-",
         "",
         {"--loud", "-o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readWithTable(c.args);
        // Stops the test here on a refusal, since the operands are read through the optional
        // below.
        ASSERT_TRUE(read.line.has_value()) << read.problem;
        EXPECT_EQ(read.kept.loud, c.loud);
        EXPECT_EQ(read.kept.rate, c.rate);
        EXPECT_EQ(read.kept.projector, c.projector);
        EXPECT_EQ(read.kept.out, c.out);
        EXPECT_EQ(read.kept.colour, c.colour);
        EXPECT_EQ(read.line->operands, c.operands);
    }
}

TEST(CommandLine, AWrongOptionIsRefusedWithItsReason)
{
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // 999 and 200001 lie one step outside the range. The row of twenty nines is more than 64 bits
    // can hold, yet gets the same "too large" answer as 200001. In the last row the escape byte
    // must come back as the four visible characters \x1b.
    const std::vector<Case> cases = {
        {{"--rate"}, "--rate needs a number"},
        {{"--rate", "fast"}, "--rate takes a whole number, not 'fast'"},
        {{"--rate=999"}, "--rate takes a number from 1000 up, not '999'"},
        {{"--rate=200001"}, "--rate '200001' is too large: at most 200000"},
        {{"--rate=99999999999999999999"},
         "--rate '99999999999999999999' is too large: at most 200000"},
        {{"--projector", "-1"}, "--projector takes a whole number, not '-1'"},
        {{"in", "-o"}, "-o needs a file name"},
        {{"--colour"}, "--colour needs a colour: red or green"},
        {{"--colour", "blue"}, "--colour takes red or green"},
        // A flag takes no value, and a short option no joined one.
        {{"--loud=yes"}, "unknown option '--loud=yes'"},
        {{"-o=out"}, "unknown option '-o=out'"},
        {{"-oout"}, "unknown option '-oout'"},
        {{"--lou"}, "unknown option '--lou'"},
        {{"--\x1b[2J"}, "unknown option '--\\x1b[2J'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const Read read = readWithTable(c.args);
        EXPECT_FALSE(read.line.has_value());
        EXPECT_EQ(read.problem, c.problem);
    }
}

TEST(CommandLine, OutIsNamedByOperandOrByOptionNeverBoth)
{
    struct Case {
        std::vector<std::string> operands;
        std::optional<std::string> out;
        std::optional<std::pair<std::string, std::string>> files;
        std::string problem;
    };
    using Files = std::pair<std::string, std::string>;
    // The count of operands is judged before the clash with -o: three operands give the "one IN
    // and one OUT" message with or without an option, while two operands plus -o give "named
    // twice".
    const std::vector<Case> cases = {
        {{"in", "out"}, std::nullopt, Files{"in", "out"}, ""},
        {{"in"}, "out", Files{"in", "out"}, ""},
        {{"-"}, "-", Files{"-", "-"}, ""},
        {{"in"}, std::nullopt, std::nullopt, "IN and OUT are both needed"},
        {{"a", "b", "c"}, std::nullopt, std::nullopt, "one IN and one OUT at a time"},
        {{}, "out", std::nullopt, "IN is needed (-o names OUT)"},
        {{"in", "out"}, "out", std::nullopt, "OUT is named twice: give -o OUT IN, or IN OUT"},
        {{"a", "b", "c"}, "out", std::nullopt, "one IN and one OUT at a time"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        line.operands = c.operands;
        std::string problem;
        EXPECT_EQ(inAndOut(line, c.out, problem), c.files);
        // Also checked on success, where the problem must still be empty.
        EXPECT_EQ(problem, c.problem);
    }
}

} // namespace
