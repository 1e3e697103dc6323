#include "dbserver/FolderLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dbserver {

// A lock file of the program's user, taken with flock. The last holder of a
// lock that was taken removes its name, unless a later start's file stands
// there already; a start that did not get the lock leaves the name alone.
class FolderLock {
 public:
  FolderLock(std::shared_ptr<platform::FileDescriptor> folder, std::string name, int fd)
      : folder_(std::move(folder)), name_(std::move(name)), fd_(fd) {}
  ~FolderLock() {
    if (locked_ && StillNamed()) unlinkat(folder_->get(), name_.c_str(), 0);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  int fd() const { return fd_.get(); }

  // flock without waiting: 0, or the errno of the failure.
  int TryLock() {
    int rc;
    while ((rc = flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    locked_ = rc == 0;
    return rc == 0 ? 0 : errno;
  }

  bool StillNamed() const {
    struct stat held {
    }, named{};
    return fstat(fd_.get(), &held) == 0 && fstatat(folder_->get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
  }

 private:
  std::shared_ptr<platform::FileDescriptor> folder_;
  std::string name_;
  platform::FileDescriptor fd_;
  bool locked_ = false;
};

namespace {

namespace fs = std::filesystem;

// A lock taken again after the name was removed by the start that held it:
// a few rounds at most, each after another start ended.
constexpr int kLockRounds = 8;

// The folder `name` in `parent`, made when missing: a folder of the
// program's user that no one else may write, and with `privateMode` one that
// no one else may even open.
OpenedFolder OwnFolder(const OpenedFolder& parent, const std::string& name, bool privateMode) {
  if (mkdirat(parent.get(), name.c_str(), privateMode ? 0700 : 0755) != 0 && errno != EEXIST)
    throw StartError("cannot make the folder " + parent.path + "/" + name + ": " + std::strerror(errno));
  OpenedFolder folder = OpenSubfolder(parent, name);
  struct stat st {};
  if (!folder.fd || fstat(folder.get(), &st) != 0 || st.st_uid != geteuid() ||
      (st.st_mode & (privateMode ? 077 : 022)) != 0 || folder.replaceable)
    throw StartError("the folder of the server's locks " + parent.path + "/" + name +
                     " is not the program's own (a folder of its user that no one else may " +
                     (privateMode ? "open" : "write") + ")");
  return folder;
}

OpenedFolder OpenLockFolder() {
  if (geteuid() == 0) return OwnFolder(OwnFolder(OpenFolder("/run"), "kolvar", false), "folder-locks", true);
  return OwnFolder(OpenFolder("/tmp"), "kolvar-folder-locks-" + std::to_string(geteuid()), true);
}

std::string LockName(const OpenedFolder& folder) {
  struct stat st {};
  if (fstat(folder.get(), &st) != 0)
    throw StartError("cannot examine the folder " + folder.path + ": " + std::strerror(errno));
  return LockFileName(st.st_dev, st.st_ino);
}

std::shared_ptr<FolderLock> Lock(const OpenedFolder& locks, const OpenedFolder& folder,
                                 const std::shared_ptr<platform::FileDescriptor>& dataDir) {
  const std::string name = LockName(folder);
  for (int round = 0; round < kLockRounds; ++round) {
    const int fd = openat(locks.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) throw StartError("cannot open the lock of the folder " + folder.path + ": " + std::strerror(errno));
    auto lock = std::make_shared<FolderLock>(locks.fd, name, fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0600 ||
        st.st_nlink != 1)
      throw StartError("the lock " + locks.path + "/" + name + " of the folder " + folder.path +
                       " is not the program's own (a file of its user, mode 0600, of one link)");
    const int error = lock->TryLock();
    if (error == EWOULDBLOCK)
      throw FolderInUse(
          "the folder " + folder.path +
              " is in use by another start of the server (it holds the folder's lock); nothing was changed",
          dataDir);
    if (error != 0) throw StartError("cannot lock the folder " + folder.path + ": " + std::strerror(error));
    if (lock->StillNamed()) return lock;
    // The start that held it has ended and removed its name meanwhile.
  }
  throw StartError("cannot lock the folder " + folder.path + ": its lock keeps being replaced");
}

bool SameFolder(const OpenedFolder& a, const OpenedFolder& b) {
  struct stat sa {
  }, sb{};
  return fstat(a.get(), &sa) == 0 && fstat(b.get(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// `path` with the folder `from` replaced by `to` when it lies in it.
std::string Rebased(const std::string& path, const std::string& from, const std::string& to) {
  const fs::path p = fs::path(path).lexically_normal(), base = fs::path(from).lexically_normal();
  const fs::path rest = p.lexically_relative(base);
  if (rest.empty() || *rest.begin() == "..") return path;
  return rest == "." ? to : (fs::path(to) / rest).string();
}

}  // namespace

std::string LockFileName(dev_t device, ino_t inode) {
  return std::to_string(device) + "-" + std::to_string(inode) + ".lock";
}

std::string LockFolderPath() {
  return geteuid() == 0 ? "/run/kolvar/folder-locks" : "/tmp/kolvar-folder-locks-" + std::to_string(geteuid());
}

FolderLocks::FolderLocks(const ServerConfig& config) : dataDir_(OpenFolder(config.dataDir)) {
  if (config.dataHomeDir != config.dataDir) {
    OpenedFolder home = OpenFolder(config.dataHomeDir);
    if (!SameFolder(home, dataDir_)) dataHome_ = std::move(home);
  }
  const OpenedFolder lockFolder = OpenLockFolder();
  locks_.push_back(Lock(lockFolder, dataDir_, dataDir_.fd));
  if (dataHome_.fd) locks_.push_back(Lock(lockFolder, dataHome_, dataDir_.fd));
}

std::vector<int> FolderLocks::fds() const {
  std::vector<int> fds;
  for (const auto& lock : locks_) fds.push_back(lock->fd());
  return fds;
}

bool AnyDataFileMissing(const ServerConfig& config, const FolderLocks& folders) {
  const OpenedFolder& home = folders.dataHomeFolder();
  for (const DataFile& file : config.dataFiles) {
    const fs::path path(file.path);
    struct stat st {};
    const bool exists = path.parent_path() == fs::path(home.path)
                            ? fstatat(home.get(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                            : lstat(file.path.c_str(), &st) == 0;  // named elsewhere by my.ini
    if (!exists) return true;
  }
  return false;
}

ServerConfig WithResolvedFolders(const ServerConfig& config, const FolderLocks& folders) {
  ServerConfig resolved = config;
  const auto rebase = [&](std::string& path) {
    const std::string home = Rebased(path, config.dataHomeDir, folders.dataHomeFolder().path);
    path = home != path ? home : Rebased(path, config.dataDir, folders.dataFolder().path);
  };
  resolved.dataDir = folders.dataFolder().path;
  resolved.dataHomeDir = folders.dataHomeFolder().path;
  for (DataFile& file : resolved.dataFiles) rebase(file.path);
  for (std::string& dir : resolved.tempDirs) rebase(dir);
  rebase(resolved.socketPath);
  rebase(resolved.pidFile);
  return resolved;
}

}  // namespace dbserver
