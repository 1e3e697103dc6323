/*
 * Builds a fresh my.ini from the built-in template, and adds to an existing my.ini the template's
 * [mysqld] keys that it lacks. LaidOutMyIni puts the server folder in place of each placeholder,
 * line by line. WithLayoutKeys turns both texts into OptionLine records with Parse, gathers the
 * keys that any server group already holds, and splices the missing template lines into the
 * existing text. Both give CR LF line ends whatever line ends the input used.
 */
#include "manager/LaidOutMyIni.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <vector>

#include "MyIniTemplate.h"

std::string LaidOutMyIni(const std::string& serverFolder) {
  constexpr std::string_view kServerFolder = "{SERVER_DIR}";
  std::string text;
  std::size_t start = 0;
  // Line by line as the layout script reads it: a last line without a line
  // end counts, the empty rest after the last line end does not.
  while (start < kMyIniTemplate.size()) {
    // end is the next LF, or the template's size when none is left; start then steps past it, so a
    // template ending in LF stops without an extra empty line.
    const std::size_t end = std::min(kMyIniTemplate.find('\n', start), kMyIniTemplate.size());
    std::string line(kMyIniTemplate.substr(start, end - start));
    // The next search starts after the inserted folder, so a folder whose name holds the
    // placeholder is not replaced again: a hit at 5 with a 10-character folder resumes at 15.
    for (std::size_t at = line.find(kServerFolder); at != std::string::npos;
         at = line.find(kServerFolder, at + serverFolder.size()))
      line.replace(at, kServerFolder.size(), serverFolder);
    text += line + "\r\n";
    start = end + 1;
  }
  return text;
}

namespace {

struct OptionLine {
  std::string text;   // without its line end
  std::string group;  // lower case; "" before the first group
  std::string key;    // as the server compares it; "" for anything but an option
  bool header = false;
};

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string result(s);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

std::vector<OptionLine> Parse(std::string_view text) {
  std::vector<OptionLine> lines;
  std::string group;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view raw = text.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    start = end + 1;
    OptionLine line{std::string(raw), group, {}, false};
    const std::string_view t = Trimmed(raw);
    if (t.starts_with('[')) {
      // The name is what lies between '[' and the first ']' (or the line's end without one),
      // trimmed and lowered: " [ MySQLd ] " gives "mysqld".
      group = Lower(Trimmed(t.substr(1, t.find(']') == std::string_view::npos ? t.npos : t.find(']') - 1)));
      line.group = group;
      line.header = true;
    } else if (!t.empty() && t.front() != '#' && t.front() != ';' && t.front() != '!') {
      // The key is the text before the first '=', or the whole line without one, so "Bind_Address
      // = 1" gives "bind-address" and a bare flag is a key too.
      line.key = Lower(Trimmed(t.substr(0, t.find('='))));
      std::replace(line.key.begin(), line.key.end(), '_', '-');
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool IsServerGroup(const std::string& group) {
  return group == "mysqld" || group == "server" || group == "mariadb" || group == "mariadbd";
}

}  // namespace

std::string WithLayoutKeys(std::string_view text, std::string_view laidOut) {
  std::vector<OptionLine> lines = Parse(text);
  // Options before any group abort the server: they were meant for it.
  const auto firstOption =
      std::find_if(lines.begin(), lines.end(), [](const OptionLine& l) { return l.header || !l.key.empty(); });
  // Only the first line that is a header or an option decides. An option there gets a "[mysqld]"
  // line above it, and every line up to the next header joins mysqld, so its keys count as
  // present.
  if (firstOption != lines.end() && !firstOption->header) {
    const auto at = lines.insert(firstOption, OptionLine{"[mysqld]", "mysqld", {}, true});
    for (auto it = at + 1; it != lines.end() && !it->header; ++it) it->group = "mysqld";
  }
  std::set<std::string> present;
  for (const OptionLine& l : lines)
    if (!l.key.empty() && IsServerGroup(l.group)) present.insert(l.key);
  std::vector<std::string> missing;
  for (const OptionLine& l : Parse(laidOut))
    if (l.group == "mysqld" && !l.key.empty() && present.insert(l.key).second) missing.push_back(l.text);

  auto header = std::find_if(lines.begin(), lines.end(),
                             [](const OptionLine& l) { return l.header && l.group == "mysqld"; });
  std::size_t insertAt = lines.size();
  if (header == lines.end()) {
    if (!missing.empty()) missing.insert(missing.begin(), "[mysqld]");
  } else {
    // After the group's last option, before the comments and blank lines
    // that lead to the next group.
    insertAt = static_cast<std::size_t>(header - lines.begin()) + 1;
    // insertAt moves past each option of the first [mysqld] group: a header at 2, options at 3 and
    // 4, a blank at 5 and the next header at 6 give 5.
    for (std::size_t i = insertAt; i < lines.size() && !lines[i].header; ++i)
      if (!lines[i].key.empty()) insertAt = i + 1;
  }
  std::string result;
  // Runs one past the last line, so lines inserted at the end are written too.
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i == insertAt)
      for (const std::string& m : missing) result += m + "\r\n";
    if (i < lines.size()) result += lines[i].text + "\r\n";
  }
  return result;
}
