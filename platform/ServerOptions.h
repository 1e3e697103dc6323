#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IniFile.h"

// The database server's options in my.ini, read as the server reads them.
namespace platform {

// An option file as MariaDB's server (10.11) reads it: the lines of its
// groups ([mysqld], [server], [mariadb], [mariadbd], [client-server],
// [galera] and the version's [mysqld-10.11], [mariadb-10.11],
// [mariadbd-10.11], in any letter case), in file order, a later value of an
// option replacing an earlier one. A line is read as the server's own reader
// does: comments after "#" (outside quotes) or on lines that start with "#"
// or ";", blanks around the name and the value, one pair of matching
// enclosing quotes, the escapes \b \t \n \r \s \" \' \\, and a line longer
// than the server's line buffer read as several lines. Names take "-" and "_"
// alike and may carry the prefix "loose-"; letter case counts. Two things the
// server reads are not read here: an unambiguous abbreviation of a name, and
// the files that !include and !includedir lines name. That is why the server
// program passes the values it decided on the server's command line, where
// they win over any file.
class ServerOptionFile {
 public:
  explicit ServerOptionFile(std::string_view text);

  // The last value of the option, "" when the file has none.
  std::string Value(std::string_view name) const;
  // Why the server would refuse the file ("" when it reads it): an option
  // before the first group, a group header without "]".
  const std::string& fault() const { return fault_; }

 private:
  struct Option {
    std::string name;  // with "-" for "_" and without "loose-"
    std::string value;
  };

  std::vector<Option> options_;
  std::string fault_;
};

// The value of an option in the groups the server reads, "" when it is
// missing.
std::string ReadServerOption(const TIniFile& ini, const std::string& name);

// A size as the server reads it: a number of bytes, or of K, M, G or T; 0 when
// the text is none or the size does not fit 64 bits.
std::uint64_t ParseServerSize(const std::string& text);

// The files of a tablespace list "name:size[:...];...", as named, with their
// initial sizes; entries without a name or a size are left out.
struct TablespaceFile {
  std::string name;
  std::uint64_t bytes = 0;
};
std::vector<TablespaceFile> ParseTablespaceFiles(const std::string& list);

}  // namespace platform
