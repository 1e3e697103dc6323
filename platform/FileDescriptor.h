#pragma once

#include <string_view>

namespace platform {

// A file descriptor closed with its owner.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now: 0, or the errno of the close (a write error may show only here).
  int Close();
  // Gives the descriptor up to the caller, who closes it.
  int Release();

 private:
  int fd_;
};

// Writes every byte, going on after a partial write or an interruption: 0, or
// the errno of the write that failed (EIO when one wrote nothing).
int WriteAll(int fd, std::string_view bytes);

}  // namespace platform
