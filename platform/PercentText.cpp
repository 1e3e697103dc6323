/*
 * Turns bytes into %XX escapes and back. '%' itself is always escaped, so PercentUnescape undoes
 * PercentEscape byte for byte, whatever predicate chose the other bytes.
 */
#include "platform/PercentText.h"

namespace platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  // The high nibble comes first, then the low one: byte 0x0A becomes "%0A".
  out += digits[byte >> 4];
  out += digits[byte & 15];
}

std::string PercentEscape(std::string_view text, bool (*escape)(unsigned char byte)) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || escape(c)) AppendPercentEscape(out, c);
    else out += ch;
  }
  return out;
}

bool PercentUnescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "a%4", i is 1 and the size is 3, so the test 1+2
    // >= 3 rejects it.
    if (i + 2 >= text.size()) return false;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // Any value from 0 to 255 comes back as a single char, NUL included.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}  // namespace platform
