#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dbserver/FolderLocks.h"
#include "dbserver/OpenedFolder.h"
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

// Gives the account what the server writes, and only what no account but
// root could have placed or renamed: the database's own entries
// (DatabaseEntries.h) of the data folder, that is the server's files at the
// top (its log mysqld.err and the marker are the program's), the temporary
// folder there and, with all they hold, the system tables' folder and the
// product's database folder; then the data folder itself, last, so that a
// start killed midway leaves the account nothing in which it could rename
// root's files. Nothing is given inside a folder that an account other than
// root can write (the server account's own included), nor a folder whose name
// such an account could have changed, nor anything on another mount, nor a
// link, nor a file of more than one link, nor any folder outside the data
// folder (a separate folder of the data files, a temporary folder
// elsewhere). What the server needs and is not given must already be usable
// by the account: otherwise, and when the account cannot reach a folder,
// raises StartError naming it, before anything is given. `tempFolders` are
// my.ini's temporary folders as opened. Gives a note for each entry of the
// database that it left to its owner.
std::vector<std::string> GiveDatabaseToAccount(const ServerConfig& config, const FolderLocks& folders,
                                               const std::vector<OpenedFolder>& tempFolders,
                                               const ServerAccount& account);

// My.ini's temporary folders, opened. One at the top of the data folder is
// made when missing (the server does not make it), by the account itself when
// `account` is set and the data folder is not root's alone; one elsewhere
// must exist.
std::vector<OpenedFolder> OpenTemporaryFolders(const ServerConfig& config, const FolderLocks& folders,
                                               const ServerAccount* account);

}  // namespace dbserver
