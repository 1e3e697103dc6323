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
#include <functional>
#include <memory>

#include "dbserver/DatabaseEntries.h"

namespace dbserver {
namespace {

namespace fs = std::filesystem;
using Descriptor = std::shared_ptr<platform::FileDescriptor>;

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

// No account but root can add, rename or remove an entry in the folder.
bool RootsAlone(const struct stat& folder) { return folder.st_uid == 0 && !OthersCanWrite(folder); }

// What a child switched to the account found: the errno of its first
// failure, 0 for none, and which step failed.
struct Outcome {
  int error = 0;
  std::size_t step = 0;
};

// `what` run in a child switched to the account.
Outcome RunAs(const ServerAccount& account, const std::function<Outcome()>& what) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return {errno, 0};
  const pid_t pid = fork();
  if (pid < 0) {
    const Outcome failed{errno, 0};
    close(pipeFds[0]);
    close(pipeFds[1]);
    return failed;
  }
  if (pid == 0) {
    Outcome outcome;
    if (setgroups(1, &account.gid) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0) outcome.error = errno;
    else outcome = what();
    (void)!write(pipeFds[1], &outcome, sizeof outcome);
    _exit(0);
  }
  close(pipeFds[1]);
  Outcome outcome{EIO, 0};
  (void)!read(pipeFds[0], &outcome, sizeof outcome);
  close(pipeFds[0]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

// An entry of the database: `name` in the folder `dir`, or the folder `dir`
// itself when `name` is empty.
struct Entry {
  Descriptor dir;
  std::string name;
  std::string path;
  bool folder = false;
  const char* why = "";  // why it is not given
};

// Decides what is given and what the account must be able to use as it is.
class Plan {
 public:
  Plan(const ServerAccount& account, long long mount) : account_(account), mount_(mount) {}

  // A tables' folder and all it holds, bottom up; `givable` when no account
  // but root could have put the folder at its place.
  void Tree(const Descriptor& dir, const std::string& path, bool givable, int depth) {
    struct stat st {};
    if (fstat(dir->get(), &st) != 0) throw StartError("cannot examine " + path + ": " + std::strerror(errno));
    const bool inside = givable && RootsAlone(st);
    for (const std::string& name : Names(dir->get(), path)) {
      const std::string child = path + "/" + name;
      auto sub = std::make_shared<platform::FileDescriptor>(
          openat(dir->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!sub->valid()) File(dir, name, child, inside);
      else if (OtherMount(sub->get(), "")) Need({sub, "", child, true, kOtherMount});
      else if (depth < kDeepestFolder) Tree(sub, child, inside, depth + 1);
      else notes_.push_back(child + " lies too deep: it keeps its owner");
    }
    Self(dir, path, givable);
  }

  // A file at the top of a folder or in a tables' folder; links and anything
  // but a regular file are neither given nor used.
  void File(const Descriptor& dir, const std::string& name, const std::string& path, bool givable,
            const char* why = kChangeable) {
    struct stat st {};
    if (fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    if (OtherMount(dir->get(), name.c_str())) Need({dir, name, path, false, kOtherMount});
    else if (st.st_nlink > 1) notes_.push_back(path + " has more than one link: it keeps its owner");
    else if (!givable) Need({dir, name, path, false, why});
    else if (!Owned(st)) gives_.push_back({dir, name, path, false});
  }

  // The folder `dir` itself, after all it holds.
  void Self(const Descriptor& dir, const std::string& path, bool givable, const char* why = kChangeable) {
    struct stat st {};
    if (fstat(dir->get(), &st) != 0) throw StartError("cannot examine " + path + ": " + std::strerror(errno));
    if (!givable) Need({dir, "", path, true, why});
    else if (!Owned(st)) gives_.push_back({dir, "", path, true});
  }

  // A folder at the top of the data folder: the tables' folders with what
  // they hold, the temporary folder alone.
  void Subfolder(const Descriptor& dir, const std::string& name, const std::string& path, bool givable, bool tree) {
    auto sub = std::make_shared<platform::FileDescriptor>(
        openat(dir->get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!sub->valid()) return;
    if (OtherMount(sub->get(), "")) Need({sub, "", path, true, kOtherMount});
    else if (tree) Tree(sub, path, givable, 1);
    else Self(sub, path, givable);
  }

  void Need(Entry entry) { needs_.push_back(std::move(entry)); }

  bool OtherMount(int dirFd, const char* name) const {
    return MountId(dirFd, name, *name ? 0 : AT_EMPTY_PATH) != mount_;
  }

  // Every refusal first: the account must reach every folder and use what it
  // is not given.
  void Check(const std::vector<std::string>& reached) const {
    const Outcome outcome = RunAs(account_, [&] {
      std::size_t step = 0;
      for (; step < reached.size(); ++step)
        if (access(fs::path(reached[step]).parent_path().c_str(), X_OK) != 0) return Outcome{errno, step};
      for (const Entry& entry : needs_) {
        const int mode = R_OK | W_OK | (entry.folder ? X_OK : 0);
        if (faccessat(entry.dir->get(), entry.name.empty() ? "." : entry.name.c_str(), mode,
                      entry.name.empty() ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
          return Outcome{errno, step};
        ++step;
      }
      return Outcome{};
    });
    if (outcome.error == 0) return;
    if (outcome.step >= reached.size() + needs_.size())
      throw StartError("cannot check what the account " + account_.name + " can use: " + std::strerror(outcome.error));
    if (outcome.step < reached.size())
      throw StartError("the account " + account_.name + " cannot reach " + reached[outcome.step] + " (" +
                       std::strerror(outcome.error) + "); every folder above it must let the account search it");
    const Entry& entry = needs_[outcome.step - reached.size()];
    throw StartError(
        "the account " + account_.name + " cannot use " + entry.path + " (" + std::strerror(outcome.error) +
        "), which the server needs; it is not given to the account, since " + entry.why + "; nothing was given");
  }

  void Give() const {
    for (const Entry& entry : gives_) {
      if (entry.name.empty()) {
        GiveObject(entry.dir->get(), entry.path);
        continue;
      }
      const platform::FileDescriptor fd(openat(entry.dir->get(), entry.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat st {};
      // Nobody but root can change these folders: anything else is a fault.
      if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        throw StartError("cannot give " + entry.path + ": it changed while the program gave the database");
      GiveObject(fd.get(), entry.path);
    }
  }

  std::vector<std::string> TakeNotes() { return std::move(notes_); }

  static constexpr const char* kChangeable =
      "an account other than root can write the folder that holds it, or could have put it there";
  static constexpr const char* kOtherMount = "it is another mount, which is never crossed";
  static constexpr const char* kOutside = "it lies outside the data folder";

 private:
  bool Owned(const struct stat& st) const { return st.st_uid == account_.uid && st.st_gid == account_.gid; }

  void GiveObject(int fd, const std::string& path) const {
    if (fchownat(fd, "", account_.uid, account_.gid, AT_EMPTY_PATH) != 0)
      throw StartError("cannot give " + path + " to the account " + account_.name + ": " + std::strerror(errno));
  }

  const ServerAccount& account_;
  long long mount_;
  std::vector<Entry> gives_;
  std::vector<Entry> needs_;
  std::vector<std::string> notes_;
};

}  // namespace

ServerAccount LookUpServerAccount(const std::string& name) {
  const passwd* found = getpwnam(name.c_str());
  if (!found) throw StartError("there is no system account " + name + " to run the server as");
  return {name, found->pw_uid, found->pw_gid};
}

std::vector<std::string> GiveDatabaseToAccount(const ServerConfig& config, const FolderLocks& folders,
                                               const std::vector<OpenedFolder>& tempFolders,
                                               const ServerAccount& account) {
  const OpenedFolder& data = folders.dataFolder();
  struct stat st {};
  if (fstat(data.get(), &st) != 0) throw StartError("cannot examine " + data.path + ": " + std::strerror(errno));
  Plan plan(account, MountId(data.get()));
  // Given itself only when no other account could have put it at its place,
  // and what it holds only when no other account can change it either.
  const bool givable = !data.replaceable && st.st_uid == 0;
  const bool inside = givable && RootsAlone(st);
  for (const std::string& name : Names(data.get(), data.path)) {
    const std::string path = data.path + "/" + name;
    switch (ClassifyDatabaseEntry(config, config.dataDir, name)) {
      case DatabaseEntry::kServerFile: plan.File(data.fd, name, path, inside); break;
      case DatabaseEntry::kTemporaryFolder: plan.Subfolder(data.fd, name, path, inside, false); break;
      case DatabaseEntry::kTablesFolder: plan.Subfolder(data.fd, name, path, inside, true); break;
      case DatabaseEntry::kForeign: break;
    }
  }
  std::vector<std::string> reached{data.path};
  if (folders.separateDataHome()) {
    const OpenedFolder& home = folders.dataHomeFolder();
    reached.push_back(home.path);
    for (const std::string& name : Names(home.get(), home.path))
      if (ClassifyDatabaseEntry(config, config.dataHomeDir, name) == DatabaseEntry::kServerFile)
        plan.File(home.fd, name, home.path + "/" + name, false, Plan::kOutside);
    plan.Self(home.fd, home.path, false, Plan::kOutside);
  }
  // A temporary folder at the top of the data folder is among its entries.
  for (const OpenedFolder& temp : tempFolders) {
    if (fs::path(temp.path).parent_path() == fs::path(data.path)) continue;
    reached.push_back(temp.path);
    plan.Self(temp.fd, temp.path, false, Plan::kOutside);
  }
  plan.Self(data.fd, data.path, givable);
  plan.Check(reached);
  plan.Give();
  return plan.TakeNotes();
}

std::vector<OpenedFolder> OpenTemporaryFolders(const ServerConfig& config, const FolderLocks& folders,
                                               const ServerAccount* account) {
  const OpenedFolder& data = folders.dataFolder();
  std::vector<OpenedFolder> opened;
  for (const std::string& dir : config.tempDirs) {
    const fs::path path(dir);
    if (path.parent_path() != fs::path(data.path)) {
      opened.push_back(OpenFolder(dir));
      continue;
    }
    const std::string name = path.filename();
    OpenedFolder folder = OpenSubfolder(data, name);
    if (!folder.fd) {
      // In a folder that other accounts can change, only the account itself
      // makes it: root would give nothing that it made there.
      struct stat st {};
      const bool byRoot = !account || (fstat(data.get(), &st) == 0 && RootsAlone(st));
      const auto make = [&] { return Outcome{mkdirat(data.get(), name.c_str(), 0755) == 0 ? 0 : errno, 0}; };
      const Outcome made = byRoot ? make() : RunAs(*account, make);
      if (made.error != 0 && made.error != EEXIST)
        throw StartError("cannot create the temporary folder " + dir + ": " + std::strerror(made.error));
      folder = OpenSubfolder(data, name);
      if (!folder.fd) throw StartError("cannot open the temporary folder " + dir);
    }
    opened.push_back(std::move(folder));
  }
  return opened;
}

}  // namespace dbserver
