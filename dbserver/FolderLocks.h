#pragma once

#include <string>
#include <vector>

#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// Another start holds the lock of a folder of this one: nothing may be
// touched there.
class FolderInUse : public StartError {
 public:
  using StartError::StartError;
};

// The data folder and, when the data files lie in another folder
// (innodb_data_home_dir), that folder too, opened and locked (flock on the
// folder itself, without waiting) for the whole start. The program holds the
// locks and its server inherits them, so a lock lasts exactly as long as any
// process of that start. Every start takes them before it resolves a marker,
// rotates the log or changes anything, so that no start touches the files of
// a folder that another start's server uses.
class FolderLocks {
 public:
  // Raises FolderInUse when a lock is held, StartError when a folder cannot
  // be opened.
  explicit FolderLocks(const ServerConfig& config);
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  int dataDir() const { return dataDir_.get(); }
  // The folder of the data files: the data folder's descriptor when it is the same folder.
  int dataHomeDir() const { return dataHome_.valid() ? dataHome_.get() : dataDir_.get(); }
  bool separateDataHome() const { return dataHome_.valid(); }
  // Each locked folder once, the data folder first.
  std::vector<int> fds() const;

 private:
  platform::FileDescriptor dataDir_;
  platform::FileDescriptor dataHome_;  // invalid when it is the data folder
};

}  // namespace dbserver
