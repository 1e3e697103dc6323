/*
 * Provides page-sized memory straight from the kernel. MapZeroedPages and UnmapPages wrap an
 * anonymous mmap directly. SharedBytes fills a close-on-exec memory file once, either by writing
 * the bytes or by sendfile, and each Map() gives its caller a separate private copy-on-write view
 * of that file.
 */
#include "platform/Pages.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/FileDescriptor.h"

namespace platform {

void* MapZeroedPages(std::size_t size) {
  if (size == 0) return nullptr;
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPages(void* pages, std::size_t size) {
  if (pages) ::munmap(pages, size);
}

SharedBytes::SharedBytes(const void* data, std::size_t size) : size_(size) {
  if (size == 0) return;
  FileDescriptor file(memfd_create("kolvar-shared", MFD_CLOEXEC));
  // On a failed create or write, fd_ stays -1, so valid() is false and Map() returns null.
  if (!file.valid() || WriteAll(file.get(), std::string_view(static_cast<const char*>(data), size)) != 0) return;
  fd_ = file.Release();
}

std::unique_ptr<SharedBytes> SharedBytes::CopyOfFile(int source, std::size_t size) {
  if (size == 0) return nullptr;
  FileDescriptor file(memfd_create("kolvar-shared", MFD_CLOEXEC));
  if (!file.valid()) return nullptr;
  for (std::size_t left = size; left > 0;) {
    const ssize_t copied = ::sendfile(file.get(), source, nullptr, left);
    if (copied < 0 && errno == EINTR) continue;
    // A zero return means the source ended before `size` bytes were copied: the half-filled memory
    // file is given up and null is returned.
    if (copied <= 0) return nullptr;
    left -= static_cast<std::size_t>(copied);
  }
  std::unique_ptr<SharedBytes> bytes(new SharedBytes);
  bytes->size_ = size;
  bytes->fd_ = file.Release();
  return bytes;
}

SharedBytes::~SharedBytes() {
  if (fd_ >= 0) ::close(fd_);
}

void* SharedBytes::Map() const {
  if (!valid()) return nullptr;
  // MAP_PRIVATE makes writes through this mapping copy the touched page, so neither the memory
  // file nor any other mapping of it sees them.
  void* mapping = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd_, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

}  // namespace platform
