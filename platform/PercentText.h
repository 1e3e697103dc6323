#pragma once

#include <string>
#include <string_view>

// Bytes written as %XX (upper-case hexadecimal), so that any text fits on one
// line of a file of the program's own and reads back byte for byte.
namespace platform {

// Appends "%XX" for the byte.
void AppendPercentEscape(std::string& out, unsigned char byte);

// The text with '%' and every byte for which `escape` holds written as %XX.
std::string PercentEscape(std::string_view text, bool (*escape)(unsigned char byte));

// The bytes of an escaped text (either letter case); false for a '%' that
// two hexadecimal digits do not follow.
bool PercentUnescape(std::string_view text, std::string& out);

}  // namespace platform
