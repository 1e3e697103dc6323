#pragma once

#include <filesystem>

#include "platform/FileDescriptor.h"

namespace platform {

// An exclusive lock held for the life of the object on a lock file, so that
// one program runs at a time on what the file guards. The lock is the
// kernel's (flock): it ends with the process that holds it, however that
// process ends, and no program that this process starts inherits it.
class InstanceLock {
 public:
  enum class State {
    Held,           // this object holds the lock
    HeldElsewhere,  // another process holds it
    Unavailable,    // the lock file cannot be opened or locked (Error() tells why)
  };

  // Tries once, without waiting. The file is created with mode 0600 when
  // missing (no other user can open, let alone hold it); a link or anything
  // but a regular file at its name is never used.
  explicit InstanceLock(const std::filesystem::path& file);
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  // The errno behind Unavailable; 0 otherwise.
  int Error() const { return error_; }

 private:
  FileDescriptor fd_;
  State state_ = State::Unavailable;
  int error_ = 0;
};

}  // namespace platform
