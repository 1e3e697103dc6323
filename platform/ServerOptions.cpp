/*
 * Parses an option file line by line, as MariaDB's server reads it, and keeps the name and value
 * pairs of the server's groups in file order. Value searches them from the back, so the last
 * setting wins. Parsing stops at the first fault, which fault() then reports. ParseServerSize
 * turns a size text into bytes, and ParseTablespaceFiles uses it for each entry of a tablespace
 * list.
 */
#include "platform/ServerOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace platform {

namespace {

// These are matched against a header's text without regard to letter case (SameLetters), after the
// blanks at the header's end are trimmed.
const char* const kServerOptionGroups[] = {"client-server", "mysqld",   "server",         "mysqld-10.11", "mariadb",
                                           "mariadb-10.11", "mariadbd", "mariadbd-10.11", "galera"};

// The server reads its option file through a buffer of 4096 bytes: a longer
// line comes as several.
constexpr std::size_t kServerLineBytes = 4094;

// Blanks as the server's reader takes them (Latin-1's, the no-break space included).
bool IsBlank(char c) {
  const auto u = static_cast<unsigned char>(c);
  // The range '\t' to '\r' takes in tab, newline, vertical tab, form feed and carriage return, so
  // a line's closing "\n" or "\r\n" is trimmed too.
  return u == ' ' || (u >= '\t' && u <= '\r') || u == 0xA0;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The name as the server matches it: "_" and "-" alike, without "loose-".
std::string OptionName(std::string_view name) {
  std::string dashed(name);
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  // Only a leading "loose-" is removed, and only after "_" has become "-", so "loose_port" matches
  // "port" as well.
  if (dashed.rfind("loose-", 0) == 0) dashed.erase(0, 6);
  return dashed;
}

// Cuts a comment off the line: "#" outside quotes; a backslash inside quotes
// keeps the next quote from closing them.
std::string_view WithoutComment(std::string_view line) {
  char quote = 0;
  bool escape = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == '\'' || c == '"') && !escape) {
      if (!quote) quote = c;
      else if (quote == c) quote = 0;
    }
    if (!quote && c == '#') return line.substr(0, i);
    // The escape holds only for the character right after a backslash inside quotes. In 'a\\'#b
    // the second backslash is not escaping, the quote closes, and "#b" is cut off.
    escape = quote && c == '\\' && !escape;
  }
  return line;
}

std::string Unescaped(std::string_view value) {
  // The quotes are stripped only when the first and last characters are the same quote, so "'abc"
  // keeps its quote.
  if (value.size() > 1 && (value.front() == '"' || value.front() == '\'') && value.front() == value.back())
    value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 's': out += ' '; break;
      case '"':
      case '\'':
      case '\\': out += next; break;
      default: out += '\\', out += next;  // not an escape: both stay
    }
  }
  return out;
}

}  // namespace

ServerOptionFile::ServerOptionFile(std::string_view text) {
  bool inServerGroup = false;
  bool inAnyGroup = false;
  for (std::size_t start = 0; start < text.size() && fault_.empty();) {
    const std::size_t nl = text.find('\n', start);
    // A line ends after its newline or after kServerLineBytes bytes, whichever comes first. For
    // example, 5000 bytes without a newline are read as lines of 4094 and 906 bytes.
    const std::size_t end = std::min({nl == std::string_view::npos ? text.size() : nl + 1, start + kServerLineBytes});
    std::string_view line = text.substr(start, end - start);
    start = end;
    line = line.substr(0, line.find('\0'));  // the server's reader ends a line at a NUL
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '!') continue;  // !include, !includedir: see the header
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        fault_ = "a group header without \"]\"";
        break;
      }
      // Only the blanks before "]" are trimmed, so "[ mysqld]" matches no server group.
      std::string_view group = line.substr(1, close - 1);
      while (!group.empty() && IsBlank(group.back())) group.remove_suffix(1);
      inAnyGroup = true;
      // Each header decides anew, and the lines of a group the server does not read are skipped
      // until the next server group.
      inServerGroup = std::any_of(std::begin(kServerOptionGroups), std::end(kServerOptionGroups),
                                  [&](std::string_view g) { return SameLetters(g, group); });
      continue;
    }
    // Any line that is not blank, a comment or a directive is a fault before the first header.
    if (!inAnyGroup) {
      fault_ = "an option before the first group";
      break;
    }
    if (!inServerGroup) continue;
    line = WithoutComment(line);
    const std::size_t equals = line.find('=');
    const std::string_view name = Trimmed(line.substr(0, equals));
    // A line without "=" is an option with an empty value, such as "skip-grant-tables".
    const std::string value = equals == std::string_view::npos ? "" : Unescaped(Trimmed(line.substr(equals + 1)));
    options_.push_back({OptionName(name), value});
  }
}

std::string ServerOptionFile::Value(std::string_view name) const {
  const std::string wanted = OptionName(name);
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->name == wanted) return it->value;
  return "";
}

std::string ReadServerOption(const TIniFile& ini, const std::string& name) {
  return ServerOptionFile(ini.Text()).Value(name);
}

std::uint64_t ParseServerSize(const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // Text that does not start with digits gives 0, and so does a number too large for 64 bits,
  // which from_chars reports as out of range.
  if (ec != std::errc() || ptr == text.data()) return 0;
  if (ptr == end) return number;
  // The first character after the digits picks the unit, in either letter case. K shifts by 10 and
  // T by 40, so "16M" gives 16 << 20 = 16777216. Any other character leaves the plain number:
  // "12x" gives 12.
  const std::size_t unit = std::string("KMGT").find(static_cast<char>(std::toupper(static_cast<unsigned char>(*ptr))));
  if (unit == std::string::npos) return number;
  const unsigned shift = 10 * static_cast<unsigned>(unit + 1);
  // A number that would lose bits in the shift gives 0.
  return number > (UINT64_MAX >> shift) ? 0 : number << shift;
}

std::vector<TablespaceFile> ParseTablespaceFiles(const std::string& list) {
  std::vector<TablespaceFile> files;
  // Going up to size itself also visits a final empty entry. The position of the next ";" is held
  // at size for the last entry.
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t semi = std::min(list.find(';', start), list.size());
    const std::string entry = list.substr(start, semi - start);
    const std::size_t colon = entry.find(':');
    // An entry without a colon, or with an empty name, is skipped. The size runs to the next
    // colon, so "ibdata1:12M:autoextend" gives ibdata1 with 12582912 bytes.
    if (colon != std::string::npos && colon > 0) {
      const std::size_t sizeEnd = entry.find(':', colon + 1);
      files.push_back({entry.substr(0, colon),
                       ParseServerSize(entry.substr(
                           colon + 1, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - colon - 1))});
    }
    start = semi + 1;
  }
  return files;
}

}  // namespace platform
