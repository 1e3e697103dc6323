#include "manager/ServerRefusal.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerFiles.h"
#include "platform/SysPath.h"

namespace {

// Far above what the logs of one start hold.
constexpr std::uint64_t kReadLimit = 64ull << 20;

AnsiString ServiceLogPath() { return platform::ProgramFile(AnsiString("DBServer/") + platform::kServiceLog); }

AnsiString DataFolderLogPath(const AnsiString& folder) { return folder + "/" + platform::kDataFolderLog; }

LogMark Mark(const AnsiString& path) {
  platform::FileInfo info;
  if (platform::files().Status(platform::SysPath(path), info) != 0 || info.type != platform::FileType::Regular)
    return {};
  return {true, info.device, info.inode, info.size};
}

// The error of a line: what follows the server's "[ERROR] ", or the whole
// line of the server's option reader, which aborts before it has a time
// stamp ("Error: Found option without preceding group ..."); "" for others.
std::string ErrorOf(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  constexpr std::string_view kMark = "[ERROR] ";
  if (const std::size_t at = line.find(kMark); at != std::string_view::npos)
    return std::string(line.substr(at + kMark.size()));
  if (line.starts_with("Error: ") || line.starts_with("Fatal error")) return std::string(line);
  return {};
}

// The errors written to `path` since `mark`: all of them when the file there
// is another one, or shorter than it was.
void AddErrorsSince(const AnsiString& path, const LogMark& mark, std::vector<AnsiString>& errors) {
  const LogMark now = Mark(path);
  if (!now.present) return;
  const bool sameFile = mark.present && mark.device == now.device && mark.inode == now.inode;
  std::string text;
  if (platform::files().ReadFile(platform::SysPath(path), kReadLimit, text) != 0) return;
  std::size_t from = sameFile && mark.size <= text.size() ? mark.size : 0;
  while (from < text.size()) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string error = ErrorOf(std::string_view(text).substr(from, end - from));
    if (!error.empty()) errors.push_back(platform::FromSysText(error));
    from = end + 1;
  }
}

}  // namespace

ServerLogMarks MarkServerLogs(const AnsiString& dataFolder) {
  return {dataFolder, Mark(ServiceLogPath()), Mark(DataFolderLogPath(dataFolder))};
}

ServerRefusal ServerRefusalSince(const ServerLogMarks& marks) {
  ServerRefusal refusal;
  AddErrorsSince(ServiceLogPath(), marks.serviceLog, refusal.program);
  AddErrorsSince(DataFolderLogPath(marks.dataFolder), marks.dataFolderLog, refusal.dataFolder);
  return refusal;
}
