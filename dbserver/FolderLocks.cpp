#include "dbserver/FolderLocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace dbserver {
namespace {

int OpenAndLock(const std::string& folder) {
  platform::FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) throw StartError("cannot open the folder " + folder + ": " + std::strerror(errno));
  int rc;
  while ((rc = flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0 && errno == EWOULDBLOCK)
    throw FolderInUse("the folder " + folder +
                      " is in use by another start of the server (it holds the folder's lock); nothing was changed");
  if (rc != 0) throw StartError("cannot lock the folder " + folder + ": " + std::strerror(errno));
  return fd.Release();
}

bool SameFolder(int a, const std::string& path) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && stat(path.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

FolderLocks::FolderLocks(const ServerConfig& config)
    : dataDir_(OpenAndLock(config.dataDir)),
      dataHome_(SameFolder(dataDir_.get(), config.dataHomeDir) ? -1 : OpenAndLock(config.dataHomeDir)) {}

std::vector<int> FolderLocks::fds() const {
  std::vector<int> fds{dataDir_.get()};
  if (dataHome_.valid()) fds.push_back(dataHome_.get());
  return fds;
}

}  // namespace dbserver
