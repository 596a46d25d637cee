/*
 * Turns a program's words into flags, numbers, texts and operands, and words the refusal when they
 * don't fit. The general reader walks the words once and hands each option to a callback. The
 * table form supplies a callback that finds the matching rule, fetches its value and stores it
 * through the rule's setter. An index shared by reference lets an option consume the word after
 * it. Failures travel back as an empty result with the reason in problem, which has to come in
 * empty, since a callback's false with no reason means an unknown option.
 */
#include "commandLine.hpp"

#include "terminalText.hpp"

#include <algorithm>

bool isOption(const std::string& arg, const std::string& name)
{
    // The search is anchored at position 0 and includes the "=", so "--rate=5" matches "--rate"
    // but "--rates" doesn't.
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

std::optional<std::string> optionValue(const std::vector<std::string>& args, std::size_t& i,
                                       const std::string& name, std::string& problem)
{
    const std::string& arg = args[i];
    if (arg != name) {
        // Relies on the caller having matched arg with isOption: what follows the name is then "="
        // and the value. "--rate=" gives an empty text, not a missing one.
        return arg.substr(name.size() + 1);
    }
    // Leaves i on the value, so that the caller's loop steps past it. The next word is taken
    // whatever it looks like, even one that begins with '-'.
    if (++i == args.size()) {
        problem = name + " needs a number";
        return std::nullopt;
    }
    return args[i];
}

std::optional<std::uint64_t> wholeNumber(const std::string& option, const std::string& text,
                                         std::uint64_t least, std::uint64_t most,
                                         std::string& problem)
{
    const std::string shown = "'" + escapedForTerminal(text) + "'";
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        problem = option + " takes a whole number, not " + shown;
        return std::nullopt;
    }
    // Past twelve digits, past any limit here, and safe from overflow.
    const std::size_t firstDigit = text.find_first_not_of('0');
    // Leading zeros don't count: "0000000000000007" has one digit that matters and reads as 7.
    // Zeros alone give npos and read as 0. A huge number becomes UINT64_MAX, so it passes the
    // lower limit and is refused by the upper one.
    const bool huge = firstDigit != std::string::npos && text.size() - firstDigit > 12;
    const std::uint64_t number = huge ? UINT64_MAX : std::stoull(text);
    if (number < least) {
        problem = option + " takes a number from " + std::to_string(least) + " up, not " + shown;
        return std::nullopt;
    }
    if (number > most) {
        problem = option + " " + shown + " is too large: at most " + std::to_string(most);
        return std::nullopt;
    }
    return number;
}

std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const OptionReader& readOption, std::string& problem)
{
    CommandLine line;
    // Cleared by the first "--"; after it every word is an operand, a second "--" included.
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            // Reading goes on after this, so a wrong option later in the words still refuses the
            // whole line.
            line.help = true;
        } else if (options && arg == "--version") {
            line.version = true;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            // May move i on to a value; arg still refers to the option's own word, which the
            // message below names.
            if (!readOption(args, i, problem)) {
                if (problem.empty()) {
                    problem = "unknown option '" + escapedForTerminal(arg) + "'";
                }
                return std::nullopt;
            }
        } else {
            line.operands.push_back(arg);
        }
    }
    return line;
}

OptionRule flagRule(std::string name, bool& into)
{
    OptionRule rule;
    rule.name = std::move(name);
    // The rule holds a reference, so into must outlive it. The same goes for the file rules.
    rule.setFlag = [&into] { into = true; };
    return rule;
}

OptionRule textRule(std::string name, std::string needs,
                    std::function<bool(const std::string& text, std::string& problem)> setText)
{
    OptionRule rule;
    rule.name = std::move(name);
    rule.takes = OptionRule::Takes::text;
    rule.needs = std::move(needs);
    rule.setText = std::move(setText);
    return rule;
}

namespace {

// A name kept as it is written, in a string or an optional one.
template <typename Kept>
OptionRule fileInto(std::string name, Kept& into)
{
    // One assignment serves both kinds of target. An empty name is kept as well, so an optional
    // then holds an empty string rather than nothing.
    return textRule(std::move(name), "a file name", [&into](const std::string& text, std::string&) {
        into = text;
        return true;
    });
}

} // namespace

OptionRule fileRule(std::string name, std::string& into)
{
    return fileInto(std::move(name), into);
}

OptionRule fileRule(std::string name, std::optional<std::string>& into)
{
    return fileInto(std::move(name), into);
}

namespace {

// "--name=value" is for a long option that takes a value.
bool matches(const OptionRule& rule, const std::string& arg)
{
    // "-o=x" therefore matches no "-o" rule, and "--flag=x" no flag rule; both end up as unknown
    // options.
    const bool joinedValue =
        rule.takes != OptionRule::Takes::nothing && rule.name.rfind("--", 0) == 0;
    return joinedValue ? isOption(arg, rule.name) : arg == rule.name;
}

bool readRule(const OptionRule& rule, const std::vector<std::string>& args, std::size_t& i,
              std::string& problem)
{
    if (rule.takes == OptionRule::Takes::nothing) {
        rule.setFlag();
        return true;
    }
    // Has to come before optionValue, whose own message for a missing value always says "a
    // number".
    if (args[i] == rule.name && i + 1 == args.size()) {
        problem = rule.name + " needs " + rule.needs;
        return false;
    }
    const std::optional<std::string> value = optionValue(args, i, rule.name, problem);
    if (!value) {
        return false;
    }
    if (rule.takes == OptionRule::Takes::text) {
        return rule.setText(*value, problem);
    }
    const std::optional<std::uint64_t> number =
        wholeNumber(rule.name, *value, rule.least, rule.most, problem);
    // A refused number leaves the target as it was.
    if (number) {
        rule.setNumber(*number);
    }
    return number.has_value();
}

} // namespace

std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules,
                                           std::string& problem)
{
    const auto readOption = [&](const std::vector<std::string>& words, std::size_t& i,
                                std::string& why) {
        // The first matching rule wins where two share a name. Rules for --help, -h or --version
        // are not reached before "--", as the word loop takes those itself.
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& known) {
            return matches(known, words[i]);
        });
        return rule != rules.end() && readRule(*rule, words, i, why);
    };
    // Values are stored as the words are read: when a later word is refused, the targets of
    // earlier options have already changed. An option given twice keeps its last value.
    return readCommandLine(args, readOption, problem);
}

std::optional<CommandLine> readCommandLine(const std::vector<std::string>& args,
                                           const std::vector<OptionRule>& rules,
                                           HelpOrVersion& asked, std::string& problem)
{
    std::optional<CommandLine> line = readCommandLine(args, rules, problem);
    if (line) {
        asked.help = line->help;
        asked.version = line->version;
    }
    return line;
}

int refuseCommandLine(std::FILE* err, const char* program, const std::string& problem,
                      const char* usage, int status)
{
    // Nothing is added after usage, so it must bring its own line end.
    std::fprintf(err, "%s: %s\n%s", program, problem.c_str(), usage);
    return status;
}

namespace {

int shown(std::FILE* out, int okStatus, int failedStatus)
{
    // Buffered text may fail only when it is flushed, so the flush comes first; ferror then also
    // catches a write that failed earlier.
    return std::fflush(out) == 0 && std::ferror(out) == 0 ? okStatus : failedStatus;
}

} // namespace

int showHelp(std::FILE* out, const char* usage, const char* about, int okStatus, int failedStatus)
{
    std::fputs(usage, out);
    std::fputs(about, out);
    return shown(out, okStatus, failedStatus);
}

int showVersion(std::FILE* out, const char* program, int okStatus, int failedStatus)
{
    std::fprintf(out, "%s (points2ilda) %s\n", program, POINTS2ILDA_VERSION);
    return shown(out, okStatus, failedStatus);
}

std::optional<std::string> oneFile(const CommandLine& line, std::string& problem)
{
    if (line.operands.size() != 1) {
        problem = line.operands.empty() ? "no FILE given" : "one FILE at a time";
        return std::nullopt;
    }
    return line.operands.front();
}

std::optional<std::pair<std::string, std::string>> inAndOut(const CommandLine& line,
                                                            std::string& problem)
{
    if (line.operands.size() != 2) {
        problem = line.operands.size() < 2 ? "IN and OUT are both needed"
                                           : "one IN and one OUT at a time";
        return std::nullopt;
    }
    return std::pair(line.operands[0], line.operands[1]);
}

std::optional<std::pair<std::string, std::string>>
inAndOut(const CommandLine& line, const std::optional<std::string>& out, std::string& problem)
{
    // Without the option, both names must come from the operands; with it, exactly one operand is
    // left to be IN.
    if (!out) {
        return inAndOut(line, problem);
    }
    if (line.operands.size() != 1) {
        problem = line.operands.empty()       ? "IN is needed (-o names OUT)"
                  : line.operands.size() == 2 ? "OUT is named twice: give -o OUT IN, or IN OUT"
                                              : "one IN and one OUT at a time";
        return std::nullopt;
    }
    return std::pair(line.operands.front(), *out);
}
