#include "platform/InstanceLock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileSystem.h"

namespace platform {
namespace {

int OpenLockFile(const std::filesystem::path& file, int& error) {
  int fd = -1;
  error = files().OpenLockFile(file, fd);
  return fd;
}

// Who may open the lock file: the folder's owner, and its group and others
// only as far as they may write the folder.
mode_t ModeFor(mode_t folderMode) {
  mode_t mode = S_IRUSR | S_IWUSR;
  if (folderMode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
  if (folderMode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
  return mode;
}

// Gives the open lock file the folder's owner, group and mode, as far as this
// user may change them. What cannot be changed stays as it is: the lock is
// taken all the same, and no group but the folder's gets a right to it.
void GiveToFolderUsers(int fd, struct stat file, const struct stat& folder) {
  const uid_t me = geteuid();
  if (me == 0 && (file.st_uid != folder.st_uid || file.st_gid != folder.st_gid)) {
    if (fchown(fd, folder.st_uid, folder.st_gid) == 0) {
      file.st_uid = folder.st_uid;
      file.st_gid = folder.st_gid;
    }
  } else if (file.st_uid == me && file.st_gid != folder.st_gid) {
    // Allowed when this user belongs to the folder's group.
    if (fchown(fd, static_cast<uid_t>(-1), folder.st_gid) == 0) file.st_gid = folder.st_gid;
  }
  mode_t mode = ModeFor(folder.st_mode);
  if (file.st_gid != folder.st_gid) mode &= ~(S_IRGRP | S_IWGRP);
  if ((file.st_mode & 07777) != mode && (me == 0 || file.st_uid == me)) fchmod(fd, mode);
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& file) : fd_(OpenLockFile(file, error_)) {
  if (!fd_.valid()) return;
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  struct stat st {};
  struct stat folderSt {};
  if (fstat(fd_.get(), &st) != 0 || stat(folder.c_str(), &folderSt) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = EINVAL;
  } else if (st.st_nlink != 1) {
    // Another name of the file may be anyone's file: never changed here.
    error_ = EMLINK;
  } else {
    GiveToFolderUsers(fd_.get(), st, folderSt);
    int rc;
    while ((rc = flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
      state_ = State::Held;
      return;
    }
    if (errno == EWOULDBLOCK) state_ = State::HeldElsewhere;
    else error_ = errno;
  }
  fd_.Close();
}

}  // namespace platform
