#include "platform/InstanceLock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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

// Whether users who may not write the folder can open the file: its group
// or others have a right to it that they lack on the folder, or, in a folder
// only its owner may write, the file belongs to someone else than that
// owner or root (an owner can always give itself the rights back).
bool OpenToOthers(const struct stat& file, const struct stat& folder) {
  if ((file.st_mode & (S_IROTH | S_IWOTH)) && !(folder.st_mode & S_IWOTH)) return true;
  if ((file.st_mode & (S_IRGRP | S_IWGRP)) && (!(folder.st_mode & S_IWGRP) || file.st_gid != folder.st_gid))
    return true;
  return file.st_uid != folder.st_uid && file.st_uid != 0 && !(folder.st_mode & (S_IWGRP | S_IWOTH));
}

// Whether the file at `path` (its name, links not followed) is this one.
bool AtName(const std::filesystem::path& path, dev_t device, ino_t inode) {
  FileInfo info;
  return files().Status(path, info, false) == 0 && info.device == static_cast<std::uint64_t>(device) &&
         info.inode == static_cast<std::uint64_t>(inode);
}

// How often a take starts again because the file at the name changed under
// it; only a name changed on purpose, over and over, exhausts this.
constexpr int kTakeAttempts = 100;

}  // namespace

InstanceLock::InstanceLock(std::filesystem::path file) : file_(std::move(file)) { Take(); }

void InstanceLock::Take() {
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt)
    if (TakeOnce() == Try::Done) return;
  state_ = State::Unavailable;
  error_ = ESTALE;
}

InstanceLock::Try InstanceLock::TakeOnce() {
  fd_.reset();
  state_ = State::Unavailable;
  error_ = 0;
  FileDescriptor fd(OpenLockFile(file_, error_));
  if (!fd.valid()) return Try::Done;
  std::filesystem::path folder = file_.parent_path();
  if (folder.empty()) folder = ".";
  struct stat st {};
  struct stat folderSt {};
  if (fstat(fd.get(), &st) != 0 || stat(folder.c_str(), &folderSt) != 0) {
    error_ = errno;
    return Try::Done;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = EINVAL;
    return Try::Done;
  }
  // Removed or renamed since it was opened: the name holds another file.
  if (!AtName(file_, st.st_dev, st.st_ino)) return Try::Again;
  if (st.st_nlink != 1) {
    // Another name of the file may be anyone's file: never changed here.
    error_ = EMLINK;
    return Try::Done;
  }
  if (OpenToOthers(st, folderSt)) {
    if (geteuid() != 0) {
      error_ = EPERM;
      return Try::Done;
    }
    // Whoever opened it may hold it for good: root makes a new one instead.
    if (const int rc = files().Remove(file_); rc != 0 && rc != ENOENT) {
      error_ = rc;
      return Try::Done;
    }
    return Try::Again;
  }
  GiveToFolderUsers(fd.get(), st, folderSt);
  int rc;
  while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int lockError = errno;
    // Held on a file that is no longer at the name guards nothing: look again.
    if (!AtName(file_, st.st_dev, st.st_ino)) return Try::Again;
    if (lockError == EWOULDBLOCK) state_ = State::HeldElsewhere;
    else error_ = lockError;
    return Try::Done;
  }
  // Locked: only the file still at the name counts, or two holders could
  // each hold a file of their own.
  if (!AtName(file_, st.st_dev, st.st_ino)) return Try::Again;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  fd_ = std::make_unique<FileDescriptor>(fd.Release());
  state_ = State::Held;
  return Try::Done;
}

bool InstanceLock::HoldsTheFileAtItsName() const { return state_ == State::Held && AtName(file_, device_, inode_); }

InstanceLock::State InstanceLock::Renew() {
  if (state_ != State::Held || AtName(file_, device_, inode_)) return state_;
  // The old lock is let go only once the new one is decided: meanwhile this
  // object still keeps whoever looks at the old file out.
  const std::unique_ptr<FileDescriptor> old = std::move(fd_);
  Take();
  return state_;
}

}  // namespace platform
