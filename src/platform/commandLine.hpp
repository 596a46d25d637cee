// Reading the programs' command lines: options with values, and numbers.
#ifndef POINTS2ILDA_COMMAND_LINE_HPP
#define POINTS2ILDA_COMMAND_LINE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What a command line may ask of any program here instead of a run: its
// help or its version. Every program's request holds it.
struct HelpOrVersion {
    bool help = false;
    bool version = false;
    // True where the program answers that and runs no further.
    [[nodiscard]] bool asked() const { return help || version; }
};

// The words of a command line read the way every program here reads them:
// "--" ends the options, --help or -h asks for the help, --version for the
// version, a word that
// begins with '-' (but "-" alone, which names standard input or output) is
// an option, and every other word an operand.
struct CommandLine : HelpOrVersion {
    std::vector<std::string> operands;
};

// Reads the option at args[i], moving i past a value it takes: true when it
// is one the program knows; false with problem set when its value is wrong,
// or with problem empty for an option the program doesn't know.
using OptionReader =
    std::function<bool(const std::vector<std::string>& args, std::size_t& i, std::string& problem)>;

// nullopt with the reason when the words make no command line.
std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const OptionReader& readOption, std::string& problem);

// One option a program knows: its name, what it takes and where that goes.
// A name that begins with "--" takes its value as "--name value" or
// "--name=value"; one with a single '-' (as -o) only as "-o value". A flag
// is its name alone.
struct OptionRule {
    enum class Takes : std::uint8_t { nothing, number, text };
    std::string name;
    Takes takes = Takes::nothing;
    std::uint64_t least = 0; // a number's range
    std::uint64_t most = 0;
    std::string needs = "a number"; // what "NAME needs ..." says where the value is missing
    std::function<void()> setFlag;
    std::function<void(std::uint64_t)> setNumber; // within [least, most]
    // Takes the text, or gives false with the reason it can't.
    std::function<bool(const std::string& text, std::string& problem)> setText;
};

// An option that is set by its name alone.
OptionRule flagRule(std::string name, bool& into);

// The type a number option keeps: Number, or the one an optional Number holds.
template <typename Number>
struct KeptNumber {
    using type = Number;
};
template <typename Number>
struct KeptNumber<std::optional<Number>> {
    using type = Number;
};

// A whole number within [least, most] kept in into: an unsigned number or an
// optional one.
template <typename Number>
OptionRule numberRule(std::string name, std::uint64_t least, std::uint64_t most, Number& into)
{
    OptionRule rule;
    rule.name = std::move(name);
    rule.takes = OptionRule::Takes::number;
    rule.least = least;
    rule.most = most;
    rule.setNumber = [&into](std::uint64_t number) {
        into = static_cast<typename KeptNumber<Number>::type>(number);
    };
    return rule;
}

// A text value that setText reads; needs names it where it is missing
// ("a file name" gives "-o needs a file name").
OptionRule textRule(std::string name, std::string needs,
                    std::function<bool(const std::string& text, std::string& problem)> setText);

// A file's name kept in into, as "-o OUT".
OptionRule fileRule(std::string name, std::string& into);
OptionRule fileRule(std::string name, std::optional<std::string>& into);

// The words read with a table of options; an option not in it is unknown.
std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules,
                                           std::string& problem);
// The same, with the help and the version asked for kept in asked, which is
// a program's request.
std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules,
                                           HelpOrVersion& asked, std::string& problem);

// A wrong command line: "PROGRAM: reason", then the usage line, on err.
int refuseCommandLine(std::FILE* err, const char* program, const std::string& problem,
                      const char* usage, int status);

// --help: the usage line, then about (what the program does, its options),
// on out; okStatus, or failedStatus when it can't be written.
int showHelp(std::FILE* out, const char* usage, const char* about, int okStatus, int failedStatus);

// --version: "PROGRAM (points2ilda) VERSION" on out; the statuses as showHelp's.
int showVersion(std::FILE* out, const char* program, int okStatus, int failedStatus);

// What a program says of itself, and the statuses it ends with, before it
// runs.
struct ProgramAbout {
    const char* name = "";  // as its messages begin
    const char* usage = ""; // the usage line (or lines)
    const char* about = ""; // what --help says after it
    int okStatus = 0;       // the help or the version shown
    int failedStatus = 1;   // they can't be written
    int usageStatus = 2;    // a wrong command line
};

// The answer of a program to its command line where it runs no further:
// the refusal of a wrong one (request nullopt, problem the reason), the
// help or the version; nullopt where the program is to run the request.
template <typename Request>
std::optional<int> answerBeforeRun(const ProgramAbout& program,
                                   const std::optional<Request>& request,
                                   const std::string& problem, std::FILE* out, std::FILE* err)
{
    if (!request) {
        return refuseCommandLine(err, program.name, problem, program.usage, program.usageStatus);
    }
    if (request->help) {
        return showHelp(out, program.usage, program.about, program.okStatus, program.failedStatus);
    }
    if (request->version) {
        return showVersion(out, program.name, program.okStatus, program.failedStatus);
    }
    return std::nullopt;
}

// True for "--name" and "--name=value".
bool isOption(const std::string& arg, const std::string& name);

// The value of args[i], written "--name value" (i moves on to the value) or
// "--name=value"; nullopt, with the reason, where "--name" ends the words.
std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i,
                                       const std::string& name, std::string& problem);

// A whole number of decimal digits within [least, most]; or nullopt with the
// reason, which shows the text escaped.
std::optional<std::uint64_t> wholeNumber(const std::string& option, const std::string& text,
                                         std::uint64_t least, std::uint64_t most,
                                         std::string& problem);

// The one FILE a command line names; nullopt with the reason otherwise.
std::optional<std::string> oneFile(const CommandLine& line, std::string& problem);
// The IN and OUT of a program that reads one file and writes another, or
// nullopt with the reason.
std::optional<std::pair<std::string, std::string>> inAndOut(const CommandLine& line,
                                                            std::string& problem);
// The same where OUT may be given as an option too (out, as "-o OUT"), as
// "-o OUT IN" or "IN OUT", never both at once.
std::optional<std::pair<std::string, std::string>>
inAndOut(const CommandLine& line, const std::optional<std::string>& out, std::string& problem);

#endif
