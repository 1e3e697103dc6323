#pragma once

#include <filesystem>

#include "platform/FileDescriptor.h"

namespace platform {

// An exclusive lock held for the life of the object on a lock file, so that
// one program runs at a time on what the file guards. The lock is the
// kernel's (flock): it ends with the process that holds it, however that
// process ends, and no program that this process starts inherits it.
//
// The lock file belongs to the users who may write its folder, and to no one
// else: it takes the folder's owner and group, and a mode that lets exactly
// them open it (the owner; the group when the folder is group-writable;
// others only when anyone may write the folder). Root, who may make the file
// for them, gives it to the folder's owner, also a file that an earlier run
// left with another owner; any other user sets what it may of a file it owns.
class InstanceLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another process holds it
    Unavailable,    // the lock file cannot be opened or locked (Error() tells why)
  };

  // Tries once, without waiting. The file is opened through files() and made
  // when missing; a link or anything but a regular file at its name is never
  // used, nor a file that has other names as well.
  explicit InstanceLock(const std::filesystem::path& file);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  // The errno behind Unavailable, 0 otherwise: ELOOP for a link at the name,
  // EISDIR for a folder, EINVAL for anything else that is no regular file (a
  // FIFO, a socket, a device), EMLINK for a file with other names too, EACCES
  // for a file this user may not open, or a folder it may not make one in.
  int Error() const { return error_; }

 private:
  int error_ = 0;
  FileDescriptor fd_;
  State state_ = State::Unavailable;
};

}  // namespace platform
