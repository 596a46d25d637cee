// Reading the programs' command lines: options with values, and numbers.
#ifndef POINTS2ILDA_COMMAND_LINE_HPP
#define POINTS2ILDA_COMMAND_LINE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

#endif
