#include "dbserver/ServerAccount.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "dbserver/DatabaseEntries.h"

namespace dbserver {
namespace {

namespace fs = std::filesystem;

// Folders nested deeper than this in the tables' folders are left alone: the
// server makes none.
constexpr int kDeepestFolder = 16;

// The names in the folder `dirFd`, without "." and "..".
std::vector<std::string> Names(int dirFd, const std::string& path) {
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(copy >= 0 ? fdopendir(copy) : nullptr, closedir);
  if (!dir) {
    if (copy >= 0) close(copy);
    throw StartError("cannot list " + path + ": " + std::strerror(errno));
  }
  rewinddir(dir.get());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

class Giver {
 public:
  explicit Giver(const ServerAccount& account) : account_(account) {}

  // Gives the object `fd` refers to (a folder, or a file opened as a path).
  void Give(int fd, const std::string& path) {
    struct stat st {};
    if (fstat(fd, &st) != 0) throw StartError("cannot examine " + path + ": " + std::strerror(errno));
    if (st.st_uid == account_.uid && st.st_gid == account_.gid) return;
    if (fchownat(fd, "", account_.uid, account_.gid, AT_EMPTY_PATH) != 0)
      throw StartError("cannot give " + path + " to the account " + account_.name + ": " + std::strerror(errno));
  }

  // The entry `name` of the folder `dirFd` when it is a file of one link, or
  // a folder when `folder` is set; links and anything else stay as they are.
  void GiveEntry(int dirFd, const std::string& name, const std::string& path, bool folder) {
    const platform::FileDescriptor fd(openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || fstat(fd.get(), &st) != 0) return;  // gone meanwhile
    if (!(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) return;
    if (!folder && st.st_nlink > 1) notes_.push_back(path + " has more than one link: it keeps its owner");
    else Give(fd.get(), path);
  }

  // The folder `dirFd` and everything in it, links excepted.
  void GiveTree(int dirFd, const std::string& path, int depth) {
    Give(dirFd, path);
    for (const std::string& name : Names(dirFd, path)) {
      const std::string child = path + "/" + name;
      const platform::FileDescriptor sub(
          openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!sub.valid()) GiveEntry(dirFd, name, child, false);
      else if (depth < kDeepestFolder) GiveTree(sub.get(), child, depth + 1);
      else notes_.push_back(child + " lies too deep: it keeps its owner");
    }
  }

  std::vector<std::string> TakeNotes() { return std::move(notes_); }

 private:
  const ServerAccount& account_;
  std::vector<std::string> notes_;
};

// In a child switched to the account: errno of the first folder it cannot
// search, read and write, 0 when it reaches all.
int AccessAs(const ServerAccount& account, const std::vector<std::string>& folders, std::size_t& failed) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    int result[2] = {0, 0};
    if (setgroups(1, &account.gid) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) {
      result[0] = errno;
    } else {
      for (std::size_t i = 0; i < folders.size() && result[0] == 0; ++i) {
        if (access(folders[i].c_str(), R_OK | W_OK | X_OK) != 0) {
          result[0] = errno;
          result[1] = static_cast<int>(i);
        }
      }
    }
    (void)!write(pipeFds[1], result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  int result[2] = {EIO, 0};
  (void)!read(pipeFds[0], result, sizeof result);
  close(pipeFds[0]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  failed = static_cast<std::size_t>(result[1]);
  return result[0];
}

}  // namespace

ServerAccount LookUpServerAccount(const std::string& name) {
  const passwd* found = getpwnam(name.c_str());
  if (!found) throw StartError("there is no system account " + name + " to run the server as");
  return {name, found->pw_uid, found->pw_gid};
}

std::vector<std::string> GiveDatabaseToAccount(const ServerConfig& config, const FolderLocks& folders,
                                               const ServerAccount& account) {
  Giver giver(account);
  const auto giveFolder = [&](int dirFd, const std::string& folder) {
    giver.Give(dirFd, folder);
    for (const std::string& name : Names(dirFd, folder)) {
      const std::string path = folder + "/" + name;
      switch (ClassifyDatabaseEntry(config, folder, name)) {
        case DatabaseEntry::kServerFile: giver.GiveEntry(dirFd, name, path, false); break;
        case DatabaseEntry::kTemporaryFolder: giver.GiveEntry(dirFd, name, path, true); break;
        case DatabaseEntry::kTablesFolder: {
          const platform::FileDescriptor sub(
              openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
          if (sub.valid()) giver.GiveTree(sub.get(), path, 1);
          break;
        }
        case DatabaseEntry::kForeign: break;
      }
    }
  };
  giveFolder(folders.dataDir(), config.dataDir);
  if (folders.separateDataHome()) giveFolder(folders.dataHomeDir(), config.dataHomeDir);
  // A temporary folder elsewhere, as my.ini names it: the folder alone.
  for (const std::string& dir : config.tempDirs) {
    if (fs::path(dir).lexically_normal().parent_path() == fs::path(config.dataDir).lexically_normal()) continue;
    const platform::FileDescriptor fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) throw StartError("cannot open the temporary folder " + dir + ": " + std::strerror(errno));
    giver.Give(fd.get(), dir);
  }
  return giver.TakeNotes();
}

void CheckAccountReaches(const std::vector<std::string>& folders, const ServerAccount& account) {
  std::size_t failed = 0;
  if (const int err = AccessAs(account, folders, failed); err != 0) {
    const std::string folder = failed < folders.size() ? folders[failed] : folders.front();
    throw StartError("the account " + account.name + " cannot reach " + folder + " (" + std::strerror(err) +
                     "); every folder above it must let the account search it");
  }
}

}  // namespace dbserver
