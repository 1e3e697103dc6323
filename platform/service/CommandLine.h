#pragma once

#include <string>
#include <vector>

namespace platform::service {

// Splits a Windows-style command line into its argument vector: the program
// name takes no escapes and ends at its closing quote or, unquoted, at the
// first blank. In the arguments blanks and tabs separate outside quotes, 2n
// backslashes before a quote give n backslashes and the quote opens or closes
// a quoted part, 2n+1 give n backslashes and a literal quote, "" inside a
// quoted part is a literal quote, and other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The command line shown for a program and its arguments: each in double
// quotes, separated by blanks, as the manager registers its server. It is
// only shown and compared, never split again: the layer runs the program and
// arguments it keeps apart, whatever characters they hold.
std::string RenderCommandLine(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace platform::service
