#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dbserver/FolderLocks.h"
#include "dbserver/ServerConfig.h"

namespace dbserver {

// The server never runs as root: started by root, the program runs it as the
// system account mysql, which must then own and reach what it writes.
constexpr const char* kServerAccount = "mysql";

struct ServerAccount {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The system account `name`; raises StartError when there is none.
ServerAccount LookUpServerAccount(const std::string& name);

// Gives the account what the server writes, and nothing else: the data folder
// itself, the folder of the data files and the temporary folders, and in the
// data folders only the database's own entries (DatabaseEntries.h): the
// server's files at the top (its log mysqld.err and the marker are the
// program's) and, with all they hold, the system tables' folder and the
// product's database folder. Links are never followed nor given, and a
// file with more than one link (another name of it may lie anywhere) is not
// given. The operator's other entries keep their owner. Gives a note for each
// entry of the database that it left to its owner; raises StartError when an
// entry cannot be given.
std::vector<std::string> GiveDatabaseToAccount(const ServerConfig& config, const FolderLocks& folders,
                                               const ServerAccount& account);

// Raises StartError, saying why, when the account cannot search, read and
// write each of `folders`.
void CheckAccountReaches(const std::vector<std::string>& folders, const ServerAccount& account);

}  // namespace dbserver
