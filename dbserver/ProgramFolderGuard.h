#pragma once

#include <string>

#include "dbserver/ServerConfig.h"

namespace dbserver {

// Raises StartError when a folder the server would write (the data folder,
// the folder of the data files, a temporary folder) is the program folder of
// `exePath` (DBServer/bin/mysqld), holds it or lies in its DBServer folder:
// the server's account would be given what root runs and reads. Judged by
// platform::ProgramFolderTree, by device and inode: a bind mount of a folder
// of DBServer is refused like the folder, and a folder that does not exist
// yet like one made in the nearest existing folder above it.
void RefuseProgramFolders(const ServerConfig& config, const std::string& exePath);

}  // namespace dbserver
