/*
 * Works out how much disk space a server's first start on a database folder takes. It reads the
 * redo log size and the temporary tablespace list from DBServer/my.ini. A missing option, or a
 * redo size that parses to zero, falls back to the fixed defaults. It then adds a fixed allowance
 * for small files and rounds up to whole megabytes, and SpaceNeededMB adds that to the database's
 * reserved size.
 */
#include "manager/ServerSpace.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerOptions.h"

namespace {

constexpr std::uint64_t kMB = 1 << 20;
// The server's own defaults (MariaDB 10.11).
constexpr std::uint64_t kDefaultRedoLogBytes = 96 * kMB;
constexpr const char* kDefaultTempFilePath = "ibtmp1:12M:autoextend";
constexpr std::uint64_t kSmallFilesBytes = 1 * kMB;

// The initial sizes of the files of a tablespace list.
std::uint64_t TablespaceBytes(const std::string& list) {
  std::uint64_t total = 0;
  // Sums the initial sizes of the parsed files; any autoextend growth beyond them is not counted.
  for (const auto& file : platform::ParseTablespaceFiles(list)) total += file.bytes;
  return total;
}

}  // namespace

int ServerOwnFilesMB() {
  const platform::TIniFile ini(platform::ProgramFile("DBServer/my.ini"));
  std::uint64_t redo = platform::ParseServerSize(platform::ReadServerOption(ini, "innodb_log_file_size"));
  if (redo == 0) redo = kDefaultRedoLogBytes;
  std::string tempPath = platform::ReadServerOption(ini, "innodb_temp_data_file_path");
  if (tempPath.empty()) tempPath = kDefaultTempFilePath;
  const std::uint64_t bytes = redo + TablespaceBytes(tempPath) + kSmallFilesBytes;
  // Rounds up to whole megabytes: 96 MB + 12 MB + 1 MB gives exactly 109, while one byte more
  // gives 110; anything past INT_MAX is clamped.
  return static_cast<int>(std::min<std::uint64_t>((bytes + kMB - 1) / kMB, INT_MAX));
}

int SpaceNeededMB(int sizeMB) {
  // Widening to 64 bits lets the sum exceed INT_MAX without overflow before it is clamped.
  return static_cast<int>(std::min<std::int64_t>(std::int64_t{sizeMB} + ServerOwnFilesMB(), INT_MAX));
}
