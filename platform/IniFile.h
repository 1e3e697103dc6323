#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Cp1251.h"

namespace platform {

// The INI file object with the semantics of the Windows profile functions:
// sections and keys match without regard to letter case, a value read is
// trimmed and loses one pair of enclosing quotes, a changed value is replaced
// in place, a new key goes to the end of its section and a new section to the
// end of the file, and every other line of the file is kept as it is. The file
// holds code page 1251 text with CR LF line ends.
//
// Every write goes to the file at once, and replaces it whole: the new text is
// written to a temporary file beside it, which is then renamed over it, so a
// failed write leaves the old file. A failed write raises EIniFileException.
class TIniFile {
 public:
  // The file named in code page 1251, as the program holds its paths.
  explicit TIniFile(const AnsiString& fileName);
  // The file named as the file system names it (programs that never see code
  // page 1251, tests).
  explicit TIniFile(std::filesystem::path file);

  AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
  // The default also when the text is not a whole number in the signed 32-bit range.
  int ReadInteger(const AnsiString& section, const AnsiString& key, int def) const;
  bool SectionExists(const AnsiString& section) const;
  bool ValueExists(const AnsiString& section, const AnsiString& key) const;

  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int value);
  void EraseSection(const AnsiString& section);

 private:
  // The file's lines, read once per object (an object serves one operation).
  const std::vector<std::string>& ReadLines() const;
  void WriteLines(const std::vector<std::string>& lines);

  std::filesystem::path file_;
  mutable std::optional<std::vector<std::string>> lines_;
};

// Parses a whole signed 32-bit decimal number ("+12", "-5"); false otherwise.
bool TryStrToInt(const AnsiString& text, int& value);

}  // namespace platform
