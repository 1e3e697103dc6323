#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Cp1251.h"

namespace platform {

// The in-memory INI file object with the semantics of the Windows profile
// functions: sections and keys match without regard to letter case, a value
// read is trimmed of blanks and loses one pair of enclosing quotes, a changed
// value is replaced in place, a new key goes to the end of its section and a
// new section to the end of the file, and every other line of the file is
// kept as it is. The file holds code page 1251 text with CR LF line ends; a
// UTF-8 byte-order mark at its start is skipped, and not written back.
//
// A value reads back as it was written: one that begins or ends with a blank
// or a quote is written between double quotes, which every reader of the
// profile format strips again; any other value is written as it stands. A
// value with a line break or a NUL cannot be held by a line: it is not taken,
// and the object then writes nothing (UpdateFile() raises), so that no file
// ever lacks a value that the program meant to write.
//
// The file is read once, when the object is made, and kept parsed in memory;
// writes change only the memory until UpdateFile() writes the whole file. A
// file that cannot be read (missing, not a regular file, larger than the
// bound, no permission, an I/O error) reads as empty, and LoadError() tells
// why; a file that exists and could not be read is never written over.
class TIniFile {
 public:
  // The bound of the small configuration files (my.ini, accounts.ini): far
  // above anything the program or the installation writes into them.
  static constexpr std::uint64_t kMaxFileBytes = 1 << 20;

  // The file named in code page 1251, as the program holds its paths; a file
  // larger than `maxBytes` is not read.
  explicit TIniFile(const AnsiString& fileName, std::uint64_t maxBytes = kMaxFileBytes);
  // The file named as the file system names it (programs that never see code
  // page 1251, tests).
  explicit TIniFile(std::filesystem::path file, std::uint64_t maxBytes = kMaxFileBytes);
  // Parses text that was read elsewhere; UpdateFile() then has no file, or
  // writes `file` (for instance the text a missing file is to start with).
  static TIniFile FromText(std::string_view text, std::filesystem::path file = {});

  // The errno of the read: 0, ENOENT for a missing file, EINVAL for one that
  // is not a regular file, EFBIG for one too large, or what the read met
  // (EACCES, EIO, ...).
  int LoadError() const { return loadError_; }

  AnsiString ReadString(const AnsiString& section, const AnsiString& key, const AnsiString& def) const;
  // The default also when the text is not a whole number in the signed 32-bit range.
  int ReadInteger(const AnsiString& section, const AnsiString& key, int def) const;
  bool SectionExists(const AnsiString& section) const;
  bool ValueExists(const AnsiString& section, const AnsiString& key) const;
  // The names of the sections, in file order.
  std::vector<AnsiString> ReadSections() const;
  // The names of the keys of a section, in file order.
  std::vector<AnsiString> ReadSection(const AnsiString& section) const;

  // A value that holds a line break (CR or LF) or a NUL is not taken: the
  // key keeps what it held, and UpdateFile() refuses to write (EILSEQ).
  void WriteString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  // Writes the value between double quotes whatever it holds, for a reader
  // that wants them around a path (the database server's my.ini); it reads
  // back as the value. Refuses what WriteString refuses.
  void WriteQuotedString(const AnsiString& section, const AnsiString& key, const AnsiString& value);
  void WriteInteger(const AnsiString& section, const AnsiString& key, int value);
  void EraseSection(const AnsiString& section);

  // Replaces the file whole with the text in memory (files().ReplaceFile), or
  // leaves it as it was and raises EIniFileException. A path that is not a
  // regular file is never written, nor a file whose read failed for any
  // reason but its absence: what the program cannot read it never replaces.
  // Nothing is written once a value was refused (EILSEQ). The file keeps its
  // mode within `widestMode`.
  void UpdateFile(mode_t widestMode = 07777);
  // The text in memory, which UpdateFile() writes.
  std::string Text() const;

 private:
  struct Section {
    std::string header;              // the "[name]" line; empty for the lines before the first section
    std::vector<std::string> lines;  // the lines after the header
    std::unordered_map<std::string, std::size_t> keys;  // upper-cased key -> its first line
    bool erased = false;
  };

  TIniFile() = default;
  void Parse(std::string_view text);
  void IndexKey(Section& section, std::size_t line);
  Section* Find(const AnsiString& section);
  const Section* Find(const AnsiString& section) const;
  const std::string* FindLine(const AnsiString& section, const AnsiString& key) const;
  bool Takes(const AnsiString& value);
  void SetLine(const AnsiString& section, const AnsiString& key, std::string entry);

  std::filesystem::path file_;
  int loadError_ = 0;
  bool refused_ = false;           // a value was not taken
  std::vector<Section> sections_;  // sections_[0] holds the lines before the first header
  std::unordered_map<std::string, std::vector<std::size_t>> index_;  // upper-cased name -> sections in order
};

// Parses a whole signed 32-bit decimal number ("+12", "-5"); false otherwise.
bool TryStrToInt(const AnsiString& text, int& value);

}  // namespace platform
