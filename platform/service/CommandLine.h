#pragma once

#include <string>
#include <vector>

namespace platform::service {

// Splits a Windows-style command line into its argument vector, the way the
// C run-time of that system does: the program name ends at the closing quote
// or the first blank; in the arguments blanks and tabs separate outside
// quotes, 2n backslashes before a quote give n backslashes and the quote
// opens or closes a quoted part, 2n+1 give n backslashes and a literal quote,
// "" inside a quoted part is a literal quote, other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

}  // namespace platform::service
