#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>

#include "platform/FileDescriptor.h"

namespace platform {

// An exclusive lock held for the life of the object on a lock file, so that
// one program runs at a time on what the file guards. The lock is the
// kernel's (flock): it ends with the process that holds it, however that
// process ends, and no program that this process starts inherits it.
//
// The lock guards only while its file is the one at the name: a lock taken
// on a file that was removed or replaced meanwhile is let go and taken again
// on the file now there, and Renew() does the same for a holder whose file
// was removed, renamed or replaced while it held it. So two holders never
// both hold the file at the name.
//
// The lock file belongs to the users who may write its folder, and to no one
// else: it takes the folder's owner and group, and a mode that lets exactly
// them open it (the owner; the group when the folder is group-writable;
// others only when anyone may write the folder). Root, who may make the file
// for them, gives it to the folder's owner, also a file that an earlier run
// left with another owner; any other user sets what it may of a file it owns.
// A file that others could open (its mode, or an owner who may not write the
// folder) may be held open by any of them, and a descriptor opened once
// keeps its rights: root replaces such a file with a new one for the
// folder's users, and any other user refuses it (EPERM).
class InstanceLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another process holds it
    Unavailable,    // the lock file cannot be opened or locked (Error() tells why)
  };

  // Tries without waiting. The file is opened through files() and made when
  // missing; a link or anything but a regular file at its name is never
  // used, nor a file that has other names as well.
  explicit InstanceLock(std::filesystem::path file);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  // The errno behind Unavailable, 0 otherwise: ELOOP for a link at the name,
  // EISDIR for a folder, EINVAL for anything else that is no regular file (a
  // FIFO, a socket, a device), EMLINK for a file with other names too, EACCES
  // for a file this user may not open, or a folder it may not make one in,
  // EPERM for a file that users who may not write the folder can open,
  // ESTALE when the file at the name kept changing while it was taken.
  int Error() const { return error_; }

  // Whether this object holds the lock on the file that is at the name now.
  bool HoldsTheFileAtItsName() const;
  // Before each step that relies on the lock: when the file at the name is
  // no longer the one held (removed, renamed, replaced), takes the lock on
  // the file now there, made when missing, as the constructor does, and lets
  // the old one go. Once it was lost to another holder, or could not be taken
  // again, the object holds nothing and stays so.
  State Renew();

 private:
  enum class Try { Done, Again };
  void Take();
  Try TakeOnce();

  std::filesystem::path file_;
  int error_ = 0;
  std::unique_ptr<FileDescriptor> fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  State state_ = State::Unavailable;
};

}  // namespace platform
