#include "manager/ServerSpace.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

namespace {

constexpr std::uint64_t kMB = 1 << 20;
// The server's own defaults (MariaDB 10.11).
constexpr std::uint64_t kDefaultRedoLogBytes = 96 * kMB;
constexpr const char* kDefaultTempFilePath = "ibtmp1:12M:autoextend";
constexpr std::uint64_t kSmallFilesBytes = 1 * kMB;

// A size as the server reads it: a number with K, M, G or T, or bytes; 0 when
// it is none.
std::uint64_t ParseSize(const std::string& text) {
  std::uint64_t number = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (ec != std::errc() || ptr == text.data()) return 0;
  if (ptr == end) return number;
  const std::size_t unit = std::string("KMGT").find(static_cast<char>(std::toupper(static_cast<unsigned char>(*ptr))));
  if (unit == std::string::npos) return number;
  const unsigned shift = 10 * static_cast<unsigned>(unit + 1);
  return number > (UINT64_MAX >> shift) ? 0 : number << shift;
}

// The server takes "-" and "_" in option names alike.
std::string ReadOption(const platform::TIniFile& ini, const std::string& underscored) {
  std::string dashed = underscored;
  std::replace(dashed.begin(), dashed.end(), '_', '-');
  const std::string value = ini.ReadString("mysqld", underscored, "");
  return value.empty() ? ini.ReadString("mysqld", dashed, "") : value;
}

// The initial sizes of the files of a tablespace list "name:size[:...];...".
std::uint64_t TablespaceBytes(const std::string& list) {
  std::uint64_t total = 0;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t semi = std::min(list.find(';', start), list.size());
    const std::string file = list.substr(start, semi - start);
    const std::size_t colon = file.find(':');
    if (colon != std::string::npos) total += ParseSize(file.substr(colon + 1, file.find(':', colon + 1) - colon - 1));
    start = semi + 1;
  }
  return total;
}

}  // namespace

int ServerOwnFilesMB() {
  const platform::TIniFile ini(platform::ProgramFile("DBServer/my.ini"));
  std::uint64_t redo = ParseSize(ReadOption(ini, "innodb_log_file_size"));
  if (redo == 0) redo = kDefaultRedoLogBytes;
  std::string tempPath = ReadOption(ini, "innodb_temp_data_file_path");
  if (tempPath.empty()) tempPath = kDefaultTempFilePath;
  const std::uint64_t bytes = redo + TablespaceBytes(tempPath) + kSmallFilesBytes;
  return static_cast<int>(std::min<std::uint64_t>((bytes + kMB - 1) / kMB, INT_MAX));
}

int SpaceNeededMB(int sizeMB) {
  return static_cast<int>(std::min<std::int64_t>(std::int64_t{sizeMB} + ServerOwnFilesMB(), INT_MAX));
}
