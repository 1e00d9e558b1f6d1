#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments by the rules of the Windows shell: blanks and tabs
// separate arguments outside quotes, double quotes group and are removed, 2n backslashes
// before a quote give n backslashes and a grouping quote, 2n+1 backslashes before a quote
// give n backslashes and a literal quote, backslashes elsewhere are literal, and three
// quotes in a row inside a group give a literal quote. The first argument (the program) is
// read by the same rules, so that every argument vector survives JoinCommandLine and back.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The inverse: one argument quoted so that SplitCommandLine gives it back unchanged.
std::string QuoteArgument(std::string_view argument);

// Joins arguments into one command line, each one quoted as QuoteArgument does.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The process's own command line, rebuilt from its argument vector.
std::string ProcessCommandLine();

}  // namespace platform
