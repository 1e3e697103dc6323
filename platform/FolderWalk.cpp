#include "platform/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {
namespace {

int OpenFolder(int at, const char* name) { return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC); }

// Errors that say no folder stands at the path (nothing, a file where a
// folder is asked for, a name no folder can have, a loop of links): the
// folder would be made further up.
bool NothingThere(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP; }

}  // namespace

NearestFolder OpenNearestFolder(const std::filesystem::path& path) {
  for (std::filesystem::path p = path;; p = p.parent_path()) {
    if (p.empty()) p = ".";  // above the first folder of a relative path
    const int fd = OpenFolder(AT_FDCWD, p.c_str());
    if (fd >= 0) return NearestFolder{FileDescriptor(fd), p == path, 0};
    if (!NothingThere(errno) || p == p.parent_path() || p == ".")
      return NearestFolder{FileDescriptor(-1), false, errno};
  }
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return IdentityOf(st);
}

FileIdentity IdentityOf(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool AnyFolderUp(int dirFd, const std::function<bool(int fd, const FileIdentity& identity)>& visit) {
  std::optional<FileIdentity> identity = IdentityOf(dirFd);
  if (!identity || visit(dirFd, *identity)) return identity.has_value();
  std::optional<FileDescriptor> current;
  current.emplace(OpenFolder(dirFd, ".."));
  while (current->valid()) {
    const std::optional<FileIdentity> above = IdentityOf(current->get());
    if (!above || *above == *identity) return false;  // "/" is its own ".."
    if (visit(current->get(), *above)) return true;
    identity = above;
    const int next = OpenFolder(current->get(), "..");
    current.reset();
    current.emplace(next);
  }
  return false;
}

FileType EntryTypeAt(int dirFd, const char* name) {
  struct stat st {};
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return FileType::Missing;
  if (S_ISDIR(st.st_mode)) return FileType::Directory;
  if (S_ISREG(st.st_mode)) return FileType::Regular;
  if (S_ISLNK(st.st_mode)) return FileType::Link;
  return FileType::Other;
}

}  // namespace platform
