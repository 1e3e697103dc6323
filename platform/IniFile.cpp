#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/Exception.h"
#include "platform/SysPath.h"

namespace platform {
namespace {

constexpr const char* kBlanks = " \t";

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  const auto last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

// The section name of a header line "[name]", or nullopt.
std::optional<std::string> SectionName(const std::string& line) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// The key of a line "key=value" inside a section, or nullopt.
std::optional<std::string> KeyName(const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const std::string key = Trim(line.substr(0, eq));
  if (key.empty() || key.front() == ';') return std::nullopt;
  return key;
}

struct SectionRange {
  std::size_t header;  // index of the "[name]" line
  std::size_t end;     // one past the last line of the section
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines, const AnsiString& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !SameText(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const SectionRange& range,
                                   const AnsiString& key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    const auto name = KeyName(lines[i]);
    if (name && SameText(*name, key)) return i;
  }
  return std::nullopt;
}

}  // namespace

bool TryStrToInt(const AnsiString& text, int& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  int parsed = 0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed);
  if (ec != std::errc() || ptr != last) return false;
  value = parsed;
  return true;
}

TIniFile::TIniFile(const AnsiString& fileName) : file_(SysPath(fileName)) {}

TIniFile::TIniFile(std::filesystem::path file) : file_(std::move(file)) {}

const std::vector<std::string>& TIniFile::ReadLines() const {
  if (lines_) return *lines_;
  lines_.emplace();
  std::vector<std::string>& lines = *lines_;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return lines;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

void TIniFile::WriteLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  const auto fail = [this] { throw EIniFileException("Unable to write to " + FromSysPath(file_)); };

  mode_t mode = 0644;
  struct stat st {};
  if (stat(file_.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) fail();
    mode = st.st_mode & 07777;
  }
  const std::string temp = file_.native() + ".tmp";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) fail();
  fchmod(fd, mode);  // not subject to the umask, so my.ini keeps 0644
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = (fsync(fd) == 0) && ok;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(temp.c_str(), file_.c_str()) != 0) {
    unlink(temp.c_str());
    lines_.reset();
    fail();
  }
  lines_ = lines;
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  const auto& lines = ReadLines();
  const auto range = FindSection(lines, section);
  if (!range) return def;
  const auto at = FindKey(lines, *range, key);
  if (!at) return def;
  const std::string& line = lines[*at];
  std::string value = Trim(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) const {
  int value = 0;
  return TryStrToInt(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::SectionExists(const AnsiString& section) const {
  return FindSection(ReadLines(), section).has_value();
}

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
  const auto& lines = ReadLines();
  const auto range = FindSection(lines, section);
  return range && FindKey(lines, *range, key).has_value();
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  auto lines = ReadLines();
  const std::string entry = key + "=" + value;
  if (const auto range = FindSection(lines, section)) {
    if (const auto at = FindKey(lines, *range, key)) {
      lines[*at] = entry;
    } else {
      // After the section's last line that is not blank.
      std::size_t insertAt = range->end;
      while (insertAt > range->header + 1 && Trim(lines[insertAt - 1]).empty()) --insertAt;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }
  } else {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  }
  WriteLines(lines);
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::EraseSection(const AnsiString& section) {
  auto lines = ReadLines();
  bool erased = false;
  while (const auto range = FindSection(lines, section)) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    erased = true;
  }
  if (erased) WriteLines(lines);
}

}  // namespace platform
