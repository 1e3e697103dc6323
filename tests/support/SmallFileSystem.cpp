/*
 * Mounts a tmpfs of the asked size on its own TempDir folder, keeping either success or the errno
 * text; FillUntilFree grows one filler file to leave a given amount free, and Release deletes it.
 */
#include "tests/support/SmallFileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {
namespace {

constexpr const char* kFiller = "filler";

}  // namespace

SmallFileSystem::SmallFileSystem(int sizeMB) {
  // Mode 0755: the server's account reaches the folders below.
  const std::string options = "size=" + std::to_string(sizeMB) + "m,mode=0755";
  if (mount("kolvar-test", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
  else
    error_ = "cannot mount a file system of " + std::to_string(sizeMB) + " MB on " + dir_.path() + ": " +
             std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
  // Detaches even while busy; this runs before dir_ is destroyed, so its folder is removed only
  // after unmounting.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

std::uint64_t SmallFileSystem::FreeMB() const {
  struct statvfs st {};
  if (statvfs(dir_.path().c_str(), &st) != 0) return 0;
  // Rounds down: 2560 available blocks of 4096 bytes give 10 MB, one block fewer gives 9.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize >> 20;
}

void SmallFileSystem::FillUntilFree(std::uint64_t freeMB) {
  const std::uint64_t free = FreeMB();
  // Already at or below the target: nothing is taken, and the filler is never shrunk.
  if (free <= freeMB) return;
  const int fd = open((dir_ / kFiller).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  fstat(fd, &st);
  // Allocates from the file's current end, so a later call adds to space already taken.
  posix_fallocate(fd, st.st_size, static_cast<off_t>((free - freeMB) << 20));
  close(fd);
}

void SmallFileSystem::Release() {
  std::error_code ec;
  std::filesystem::remove(dir_ / kFiller, ec);
}

}  // namespace testing_support
