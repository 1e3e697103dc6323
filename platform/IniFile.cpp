/*
 * Keeps an INI file as its own lines, so that a write changes only the lines it touches and
 * comments, order and unknown text survive. Each Section holds its header and lines, and its keys
 * map an upper-cased key to a line; sections_[0] holds the lines before any header, and index_
 * maps an upper-cased section name to every section of that name. Reads use the first section and
 * the first line of a name, and writes edit lines in place or add them. UpdateFile joins the lines
 * with CRLF and passes the text to ReplaceFile.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <charconv>
#include <optional>

#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/SysPath.h"

namespace platform {
namespace {

// The blanks the reader trims from either end of a value.
constexpr const char* kBlanks = " \t";

// What the writer wraps in double quotes when it stands at either end of a
// value: the blanks this reader trims, those that other readers of the format
// trim besides (the C library's white space), and the quotes.
bool NeedsQuotesAtEnd(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '"' || c == '\''; }

// The text after "key=" that reads back as `value`.
std::string StoredValue(const std::string& value) {
  // A value with a blank or a quote at either end is wrapped in double quotes, because ReadString
  // strips one matching pair: 'a' is stored as "'a'" and reads back as 'a', where unwrapped it
  // would read back as a.
  if (!value.empty() && (NeedsQuotesAtEnd(value.front()) || NeedsQuotesAtEnd(value.back()))) return "\"" + value + "\"";
  return value;
}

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
  // Text after the closing bracket is ignored: "[ Main ] ; note" gives "Main".
  return Trim(t.substr(1, close - 1));
}

// The key of a line "key=value" inside a section, or nullopt.
std::optional<std::string> KeyName(const std::string& line) {
  const auto eq = line.find('=');
  if (eq == std::string::npos) return std::nullopt;
  const std::string key = Trim(line.substr(0, eq));
  // A line with nothing before its '=', or a comment line starting with ';', is not a key.
  if (key.empty() || key.front() == ';') return std::nullopt;
  return key;
}

}  // namespace

bool TryStrToInt(const AnsiString& text, int& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts no leading '+', so one is skipped. "+" alone, leading blanks, trailing text
  // and out-of-range numbers all fail and leave value unchanged.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  int parsed = 0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed);
  if (ec != std::errc() || ptr != last) return false;
  value = parsed;
  return true;
}

TIniFile::TIniFile(const AnsiString& fileName, std::uint64_t maxBytes) : TIniFile(SysPath(fileName), maxBytes) {}

TIniFile::TIniFile(std::filesystem::path file, std::uint64_t maxBytes) : file_(std::move(file)) {
  std::string text;
  loadError_ = files().ReadFile(file_, maxBytes, text);
  // An unreadable file parses as empty, but loadError_ is kept so UpdateFile refuses to write over
  // it; a missing file (ENOENT) may still be created.
  Parse(loadError_ == 0 ? std::string_view(text) : std::string_view());
}

TIniFile TIniFile::FromText(std::string_view text, std::filesystem::path file) {
  TIniFile ini;
  ini.file_ = std::move(file);
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(std::string_view text) {
  sections_.assign(1, Section{});
  index_.clear();
  // An editor that saves UTF-8 may put its byte-order mark first: it belongs
  // to no line, and the file is written back without it.
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
  std::size_t start = 0;
  // Splits on LF and drops a CR before it, so LF and CRLF files both read; text that ends in a
  // newline adds no empty last line.
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    std::string line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const auto name = SectionName(line)) {
      // A repeated header makes another section under the same name; lookups use the first one.
      index_[UpperCase(*name)].push_back(sections_.size());
      sections_.push_back(Section{std::move(line), {}, {}, false});
    } else {
      Section& section = sections_.back();
      section.lines.push_back(std::move(line));
      IndexKey(section, section.lines.size() - 1);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

void TIniFile::IndexKey(Section& section, std::size_t line) {
  // emplace does not replace, so when a key repeats within a section the first line wins.
  if (const auto key = KeyName(section.lines[line])) section.keys.emplace(UpperCase(*key), line);
}

TIniFile::Section* TIniFile::Find(const AnsiString& section) {
  const auto it = index_.find(UpperCase(section));
  return it == index_.end() || it->second.empty() ? nullptr : &sections_[it->second.front()];
}

const TIniFile::Section* TIniFile::Find(const AnsiString& section) const {
  return const_cast<TIniFile*>(this)->Find(section);
}

const std::string* TIniFile::FindLine(const AnsiString& section, const AnsiString& key) const {
  const Section* s = Find(section);
  if (!s) return nullptr;
  const auto it = s->keys.find(UpperCase(key));
  return it == s->keys.end() ? nullptr : &s->lines[it->second];
}

AnsiString TIniFile::ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const {
  const std::string* line = FindLine(section, key);
  if (!line) return def;
  std::string value = Trim(line->substr(line->find('=') + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

int TIniFile::ReadInteger(const AnsiString& section, const AnsiString& key, int def) const {
  int value = 0;
  // A missing key reads as empty, which fails to parse and gives def, as does any text that is not
  // a number.
  return TryStrToInt(ReadString(section, key, ""), value) ? value : def;
}

bool TIniFile::SectionExists(const AnsiString& section) const { return Find(section) != nullptr; }

bool TIniFile::ValueExists(const AnsiString& section, const AnsiString& key) const {
  return FindLine(section, key) != nullptr;
}

std::vector<AnsiString> TIniFile::ReadSection(const AnsiString& section) const {
  std::vector<AnsiString> keys;
  if (const Section* s = Find(section))
    for (const auto& line : s->lines)
      if (const auto key = KeyName(line)) keys.push_back(*key);
  return keys;
}

std::vector<AnsiString> TIniFile::ReadSections() const {
  std::vector<AnsiString> names;
  // Starts at 1 because section 0 has no header; erased sections are skipped, and a repeated name
  // is listed each time it occurs.
  for (std::size_t i = 1; i < sections_.size(); ++i)
    if (!sections_[i].erased) names.push_back(*SectionName(sections_[i].header));
  return names;
}

bool TIniFile::Takes(const AnsiString& value) {
  // A CR, LF or NUL would split or cut the line, and the length 3 keeps the NUL in the set. A
  // refused value leaves refused_ set, and UpdateFile then throws EILSEQ.
  const bool holdable = value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
  refused_ = refused_ || !holdable;
  return holdable;
}

void TIniFile::WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  if (Takes(value)) SetLine(section, key, key + "=" + StoredValue(value));
}

void TIniFile::WriteQuotedString(const AnsiString& section, const AnsiString& key, const AnsiString& value) {
  if (Takes(value)) SetLine(section, key, key + "=\"" + value + "\"");
}

void TIniFile::SetLine(const AnsiString& section, const AnsiString& key, std::string entry) {
  if (Section* s = Find(section)) {
    const auto it = s->keys.find(UpperCase(key));
    if (it != s->keys.end()) {
      // An existing key's line is replaced in place, keeping its position.
      s->lines[it->second] = std::move(entry);
      return;
    }
    // After the section's last line that is not blank; only blank lines
    // follow it, so no indexed key moves.
    std::size_t insertAt = s->lines.size();
    while (insertAt > 0 && Trim(s->lines[insertAt - 1]).empty()) --insertAt;
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
    IndexKey(*s, insertAt);
    return;
  }
  // A blank line before the new section unless the file is empty or already
  // ends with one.
  std::size_t last = sections_.size() - 1;
  while (last > 0 && sections_[last].erased) --last;
  Section& tail = sections_[last];
  // The header stands in when the last section has no lines, and with nothing at all no blank line
  // is added. For example, after "[a]" and "x=1", a blank line and then "[b]" follow.
  const std::string* lastLine = !tail.lines.empty() ? &tail.lines.back() : (last > 0 ? &tail.header : nullptr);
  if (lastLine && !Trim(*lastLine).empty()) tail.lines.emplace_back();
  index_[UpperCase(section)].push_back(sections_.size());
  sections_.push_back(Section{"[" + section + "]", {}, {}, false});
  sections_.back().lines.push_back(std::move(entry));
  IndexKey(sections_.back(), 0);
}

void TIniFile::WriteInteger(const AnsiString& section, const AnsiString& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::EraseSection(const AnsiString& section) {
  const auto it = index_.find(UpperCase(section));
  if (it == index_.end()) return;
  for (const std::size_t i : it->second) {
    // Marked, not removed from sections_, so the indices index_ holds for other sections stay
    // valid; a later write to this name appends a new section.
    sections_[i].erased = true;
    sections_[i].lines.clear();
    sections_[i].keys.clear();
  }
  index_.erase(it);
}

std::string TIniFile::Text() const {
  std::string text;
  const auto add = [&text](const std::string& line) {
    text += line;
    text += "\r\n";
  };
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    if (s.erased) continue;
    if (i > 0) add(s.header);
    for (const auto& line : s.lines) add(line);
  }
  return text;
}

void TIniFile::UpdateFile(mode_t widestMode) {
  const AnsiString message = "Unable to write to " + FromSysPath(file_);
  // Checked in this order: no file name, then a refused value, then a read failure other than
  // ENOENT. The last one sets Unread, so the file is never written over.
  if (file_.empty()) throw EIniFileException(message, EINVAL);
  if (refused_) throw EIniFileException(message, EILSEQ);
  if (loadError_ != 0 && loadError_ != ENOENT) throw EIniFileException(message, loadError_, true);
  if (const int rc = files().ReplaceFile(file_, Text(), 0644, widestMode)) throw EIniFileException(message, rc);
}

}  // namespace platform
