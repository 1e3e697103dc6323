/*
 * Resolves a folder path from "/" one component at a time with openat, so each step acts on the
 * descriptor opened before it. Resolution::Walk keeps the components still to walk and those
 * already opened. It starts again from a new root descriptor on ".." and on an absolute link
 * target, and it puts a link's target in front of what is left. It judges each component opened
 * with OthersCanReplace against the folder above, and it follows a link only when that test
 * passes.
 */
#include "dbserver/OpenedFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace dbserver {
namespace {

// As the kernel's own bound on the links of one path.
constexpr int kMostLinks = 40;

// Splits on '/' and drops empty pieces, so "/a//b/" gives [a, b], and "" or "/" give nothing; npos
// is clamped to the size so the last piece is still taken.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// [a, b] gives "/a/b", and no components give "/".
std::string Joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

int OpenRoot() { return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

class Resolution {
 public:
  explicit Resolution(const std::string& path) : path_(path) {}

  [[noreturn]] void Fail(const std::string& why) const {
    throw StartError("the folder " + path_ + " cannot be used: " + why);
  }

  // Walks `todo` from the folder `start` named `done`; false when a component
  // is missing and `missingIsEmpty`.
  // `start` is a descriptor that the walk takes over.
  OpenedFolder Walk(int start, std::vector<std::string> done, std::deque<std::string> todo, bool startReplaceable,
                    bool missingIsEmpty) {
    // From here the descriptor is owned, so it is closed on every throw; it is a shared_ptr
    // because OpenedFolder holds one.
    auto current = std::make_shared<platform::FileDescriptor>(start);
    if (!current->valid()) Fail(std::string("cannot open a folder: ") + std::strerror(errno));
    bool replaceable = startReplaceable;
    int links = 0;
    while (!todo.empty()) {
      const std::string name = todo.front();
      todo.pop_front();
      if (name == ".") continue;
      if (name == "..") {
        // Walked again from "/" to the folder above, so that it is judged as any other.
        if (!done.empty()) done.pop_back();
        todo.insert(todo.begin(), done.begin(), done.end());
        done.clear();
        current = std::make_shared<platform::FileDescriptor>(OpenRoot());
        replaceable = false;
        continue;
      }
      // The folder that holds `name`, against which the entry is judged.
      struct stat above {};
      if (fstat(current->get(), &above) != 0) Fail(std::string("cannot examine a folder: ") + std::strerror(errno));
      // With O_NOFOLLOW a link fails with ELOOP instead of being followed unchecked, and with
      // O_DIRECTORY anything but a folder fails.
      auto next = std::make_shared<platform::FileDescriptor>(
          openat(current->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      const std::string here = Joined(done) + (done.empty() ? "" : "/") + name;
      if (next->valid()) {
        struct stat st {};
        if (fstat(next->get(), &st) != 0) Fail("cannot examine " + here + ": " + std::strerror(errno));
        // This is overwritten at each step, so the result judges only the last component opened.
        replaceable = OthersCanReplace(above, st);
        done.push_back(name);
        current = next;
        continue;
      }
      const int error = errno;
      // Only a missing last component, and only for OpenSubfolder, gives the empty result with a
      // null fd.
      if (error == ENOENT && missingIsEmpty && todo.empty()) return {};
      if (error != ELOOP && error != ENOTDIR) Fail("cannot open " + here + ": " + std::strerror(error));
      // A link, or something that is no folder.
      struct stat st {};
      if (fstatat(current->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        Fail("cannot examine " + here + ": " + std::strerror(errno));
      if (!S_ISLNK(st.st_mode)) Fail(here + " is not a folder");
      if (OthersCanReplace(above, st))
        Fail(here + " is a link in a folder that an account other than root can write; it is not followed");
      // The count covers the whole walk, including links reached through earlier targets, so a
      // cycle of links stops after 40.
      if (++links > kMostLinks) Fail(std::string("too many links: ") + std::strerror(ELOOP));
      char target[PATH_MAX];
      // readlinkat adds no terminator, so the text is built from the returned length.
      const ssize_t length = readlinkat(current->get(), name.c_str(), target, sizeof target - 1);
      if (length <= 0) Fail("cannot read the link " + here + ": " + std::strerror(errno));
      const std::string text(target, static_cast<std::size_t>(length));
      std::deque<std::string> parts = Components(text);
      // With l -> "m/n", the path "/x/l/y" walks m, n and y from x, because a relative target
      // resolves in the folder that holds the link.
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (text.front() == '/') {
        current = std::make_shared<platform::FileDescriptor>(OpenRoot());
        done.clear();
        replaceable = false;
      }
    }
    // current is the last folder opened, and done is its path without links or dots.
    return {current, Joined(done), replaceable};
  }

 private:
  std::string path_;
};

}  // namespace

namespace {

// Root, and the program's own user when it runs as another.
bool Trusted(uid_t uid) { return uid == 0 || uid == geteuid(); }

}  // namespace

bool OthersCanWrite(const struct stat& folder) {
  // The owner's own write bit does not count; only a foreign owner or the group and other write
  // bits do.
  return !Trusted(folder.st_uid) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// For example, /tmp owned by root with mode 1777 gives false for an entry owned by root and true
// for one owned by another uid, and a root folder of mode 0755 gives false.
bool OthersCanReplace(const struct stat& folder, const struct stat& entry) {
  if (!Trusted(folder.st_uid)) return true;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return false;
  return !((folder.st_mode & S_ISVTX) != 0 && Trusted(entry.st_uid));
}

OpenedFolder OpenFolder(const std::string& path) {
  Resolution resolution(path);
  if (path.empty() || path.front() != '/') resolution.Fail("it is not an absolute path");
  return resolution.Walk(OpenRoot(), {}, Components(path), false, false);
}

OpenedFolder OpenSubfolder(const OpenedFolder& parent, const std::string& name) {
  Resolution resolution(parent.path + "/" + name);
  const std::deque<std::string> above = Components(parent.path);
  // The parent's descriptor is duplicated because Walk takes over what it gets. done starts as the
  // parent's components, so messages and a ".." resolve against the parent's path. A name of "."
  // returns the parent's replaceable flag unchanged.
  return resolution.Walk(fcntl(parent.get(), F_DUPFD_CLOEXEC, 0), {above.begin(), above.end()}, {name},
                         parent.replaceable, true);
}

long long MountId(int fd, const char* name, int flags) {
  struct statx stx {};
  // AT_SYMLINK_NOFOLLOW keeps a named link from being resolved; a failed call, or a mask without
  // STATX_MNT_ID, gives -1.
  if (statx(fd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &stx) != 0 || !(stx.stx_mask & STATX_MNT_ID))
    return -1;
  return static_cast<long long>(stx.stx_mnt_id);
}

}  // namespace dbserver
