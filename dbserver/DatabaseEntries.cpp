#include "dbserver/DatabaseEntries.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace dbserver {
namespace {

namespace fs = std::filesystem;

// `name` is `prefix` followed by one or more digits.
bool NumberedName(const std::string& name, const std::string& prefix) {
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

// `path` names the entry `name` at the top of `folder`.
bool IsEntryOf(const std::string& path, const std::string& folder, const std::string& name) {
  const fs::path p = fs::path(path).lexically_normal();
  return p.filename() == name && p.parent_path() == fs::path(folder).lexically_normal();
}

// The files InnoDB, Aria and the server itself make at the top of the data
// folder (the redo log and the temporary tablespace live there by default).
bool IsServersOwnFile(const std::string& name) {
  static const char* const kNames[] = {"ib_buffer_pool",
                                       "ib_buffer_pool.incomplete",
                                       "aria_log_control",
                                       "ddl_recovery.log",
                                       "ddl_recovery-backup.log",
                                       "multi-master.info",
                                       "tc.log"};
  for (const char* known : kNames)
    if (name == known) return true;
  return NumberedName(name, "ib_logfile") || NumberedName(name, "ibtmp") || NumberedName(name, "aria_log.") ||
         NumberedName(name, "undo");
}

}  // namespace

DatabaseEntry ClassifyDatabaseEntry(const ServerConfig& config, const std::string& folder, const std::string& name) {
  for (const DataFile& file : config.dataFiles)
    if (IsEntryOf(file.path, folder, name)) return DatabaseEntry::kServerFile;
  if (folder != config.dataDir) return DatabaseEntry::kForeign;
  if (name == kSystemTablesFolder || name == kProductDatabaseFolder) return DatabaseEntry::kTablesFolder;
  for (const std::string& dir : config.tempDirs)
    if (IsEntryOf(dir, folder, name)) return DatabaseEntry::kTemporaryFolder;
  if (IsServersOwnFile(name) || IsEntryOf(config.pidFile, folder, name) || IsEntryOf(config.socketPath, folder, name))
    return DatabaseEntry::kServerFile;
  return DatabaseEntry::kForeign;
}

}  // namespace dbserver
