#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/IniFile.h"

// The database server's options in my.ini, read as the server reads them.
namespace platform {

// The value of an option of section mysqld, "" when it is missing. The server
// takes "-" and "_" in an option's name alike.
std::string ReadServerOption(const TIniFile& ini, const std::string& underscoredName);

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
