#pragma once

#include <string>

#include "dbserver/ServerConfig.h"

namespace dbserver {

// The folder of MariaDB's system tables and the product's database folder
// (lower_case_table_names=1) in the data folder.
inline constexpr const char* kSystemTablesFolder = "mysql";
inline constexpr const char* kProductDatabaseFolder = "zemtardb";

// What an entry at the top of one of the server's folders (the data folder,
// innodb_data_home_dir) is to the server. Everything that is none of these is
// the operator's: the program never gives it away and never removes it.
enum class DatabaseEntry {
  kForeign,
  // A file the server makes or needs there: the configured data files, the
  // redo log, the temporary tablespace, Aria's logs, the DDL log, the pid
  // file, the socket and the like.
  kServerFile,
  // The system tables' folder and the product's database folder.
  kTablesFolder,
  // A temporary folder of my.ini's tmpdir.
  kTemporaryFolder,
};

// `folder` is config.dataDir or config.dataHomeDir as my.ini names them.
DatabaseEntry ClassifyDatabaseEntry(const ServerConfig& config, const std::string& folder, const std::string& name);

}  // namespace dbserver
