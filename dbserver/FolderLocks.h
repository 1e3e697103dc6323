#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "dbserver/OpenedFolder.h"
#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// Another start holds the lock of a folder of this one: nothing may be
// touched there. Carries the data folder as opened, for the one line that
// such a start appends to its log.
class FolderInUse : public StartError {
 public:
  FolderInUse(const std::string& what, std::shared_ptr<platform::FileDescriptor> dataDir)
      : StartError(what), dataDir_(std::move(dataDir)) {}
  int dataDir() const { return dataDir_ ? dataDir_->get() : -1; }

 private:
  std::shared_ptr<platform::FileDescriptor> dataDir_;
};

// The lock of one folder (FolderLocks.cpp).
class FolderLock;

// Where the locks lie: a folder that only the program's user can open
// (/run/kolvar/folder-locks for root).
std::string LockFolderPath();
// The name of the lock there of the folder of that device and inode.
std::string LockFileName(dev_t device, ino_t inode);

// The data folder and, when the data files lie in another folder
// (innodb_data_home_dir), that folder too, opened once (OpenedFolder.h) and
// locked for the whole start. A folder's lock is a file of the program's user,
// mode 0600, in a folder that no one else can open, named by the folder's
// device and inode as opened: no other account can hold it, whatever it may
// open. The program holds the locks and its server inherits them, so a lock
// lasts exactly as long as any process of that start. Every start takes them
// before it resolves a marker, rotates the log or changes anything, so that no
// start touches the files of a folder that another start's server uses.
class FolderLocks {
 public:
  // Raises FolderInUse when a lock is held, StartError when a folder cannot
  // be opened or a lock cannot be taken.
  explicit FolderLocks(const ServerConfig& config);
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  const OpenedFolder& dataFolder() const { return dataDir_; }
  const OpenedFolder& dataHomeFolder() const { return dataHome_.fd ? dataHome_ : dataDir_; }
  int dataDir() const { return dataDir_.get(); }
  // The folder of the data files: the data folder's descriptor when it is the same folder.
  int dataHomeDir() const { return dataHomeFolder().get(); }
  bool separateDataHome() const { return dataHome_.fd != nullptr; }
  // The locks' descriptors, for the server to hold.
  std::vector<int> fds() const;
  // The locks, for whoever must hold them beyond this object.
  const std::vector<std::shared_ptr<FolderLock>>& locks() const { return locks_; }

 private:
  OpenedFolder dataDir_;
  OpenedFolder dataHome_;  // fd null when it is the data folder
  std::vector<std::shared_ptr<FolderLock>> locks_;
};

// True when a data file does not exist yet (the server will create it),
// looked up in the folder of the data files as opened.
bool AnyDataFileMissing(const ServerConfig& config, const FolderLocks& folders);

// The paths of `config` with its data folders as `folders` resolved them, so
// that the server is pointed at exactly the folders that were opened.
ServerConfig WithResolvedFolders(const ServerConfig& config, const FolderLocks& folders);

}  // namespace dbserver
