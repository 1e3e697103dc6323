#pragma once

#include <cstddef>
#include <memory>

namespace platform {

// Memory in whole pages straight from the system, for large blocks that may
// never be written, or that many owners read.

// `size` bytes of private pages that read as zero and cost nothing until they
// are first written; null when the system refuses. Given back with
// UnmapPages.
void* MapZeroedPages(std::size_t size);
void UnmapPages(void* pages, std::size_t size);

// Bytes kept once in an anonymous memory file, which any number of owners map
// as private, writable copies: the pages are shared until an owner writes
// one, and only that page is copied for it. A mapping outlives the object.
class SharedBytes {
 public:
  // A copy of `size` bytes at `data` (size > 0); not valid when the system
  // refuses the memory file.
  SharedBytes(const void* data, std::size_t size);
  // A copy of the next `size` bytes of the open file `source` (size > 0),
  // made by the system without passing through this process; the file's
  // offset moves past what was copied. Null when the system refuses, or the
  // file ends first.
  static std::unique_ptr<SharedBytes> CopyOfFile(int source, std::size_t size);
  ~SharedBytes();
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;

  bool valid() const { return fd_ >= 0; }
  std::size_t size() const { return size_; }

  // A private mapping of the bytes, or null; given back with UnmapPages.
  void* Map() const;

 private:
  SharedBytes() = default;

  int fd_ = -1;
  std::size_t size_ = 0;
};

}  // namespace platform
