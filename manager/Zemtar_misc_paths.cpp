// Database folders as stored (relative to the program folder when inside it)
// and as full paths.
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"

AnsiString MakeAbsolutePath(const AnsiString& stored) {
  if (stored.empty()) return "";
  if (stored.front() == '/') return stored;
  return platform::ProgramFile(stored);
}

AnsiString MakeRelativePath(const AnsiString& full) {
  const std::string folder = platform::ProgramFolder();
  if (full.compare(0, folder.size(), folder) != 0) return full;
  if (full.size() == folder.size()) return "";
  if (folder != "/" && full[folder.size()] != '/') return full;  // a sibling such as "<folder>2"
  // Every separator after the program folder goes, so that the result never
  // reads as an absolute path.
  const std::size_t rest = full.find_first_not_of('/', folder.size());
  return rest == std::string::npos ? "" : full.substr(rest);
}
