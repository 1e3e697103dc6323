#include "dbserver/FirstReservation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "dbserver/ServerLog.h"
#include "platform/PercentText.h"
#include "platform/ServerFiles.h"

namespace dbserver {
namespace {

constexpr const char* kHeader = "first start of the server; entries before it:";
constexpr off_t kMarkerLimit = 16 << 20;

std::string Escape(const std::string& text) {
  return platform::PercentEscape(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string MarkerTemp() { return std::string(platform::kReservationMarker) + ".new"; }

// The names in a folder opened as `dirFd`, without "." and "..".
bool ListNames(int dirFd, std::set<std::string>& names) {
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(copy), closedir);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  return true;
}

platform::FileDescriptor OpenFolder(const std::string& folder) {
  return platform::FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The folders whose entries the marker lists: the data folder and, when the
// data files lie elsewhere, theirs.
std::vector<std::string> Folders(const ServerConfig& config) {
  std::vector<std::string> folders{config.dataDir};
  if (config.dataHomeDir != config.dataDir) folders.push_back(config.dataHomeDir);
  return folders;
}

// Removes from `folder` each entry that `kept` does not name, the marker, its
// temporary file and the server program's log excepted: a file, a link or an
// empty folder (a folder with anything in it stays). Gives the names removed.
std::vector<std::string> RemoveAdded(const std::string& folder, const std::set<std::string>& kept) {
  std::vector<std::string> removed;
  const platform::FileDescriptor dir = OpenFolder(folder);
  std::set<std::string> now;
  if (!dir.valid() || !ListNames(dir.get(), now)) return removed;
  const std::string log = ServerLog::kFileName;
  for (const std::string& name : now) {
    if (kept.count(name) || name == platform::kReservationMarker || name == MarkerTemp() || name == log ||
        name == log + ".old")
      continue;
    struct stat st {};
    if (fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (unlinkat(dir.get(), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0) removed.push_back(name);
  }
  fsync(dir.get());
  return removed;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

void RemoveMarker(int dirFd) {
  unlinkat(dirFd, platform::kReservationMarker, 0);
  fsync(dirFd);
}

// Whether the log of the previous start shows its server ready.
bool PreviousServerWasReady(const std::string& dataDir) {
  const platform::FileDescriptor log(
      open((dataDir + "/" + ServerLog::kFileName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!log.valid()) return false;
  std::string text, keep;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(log.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // The previous piece's end joins this one: a line split between two reads is found too.
    text = keep + std::string(buffer, static_cast<std::size_t>(n));
    if (text.find("ready for connections") != std::string::npos) return true;
    keep = text.substr(text.size() > 64 ? text.size() - 64 : 0);
  }
}

}  // namespace

std::string FormatReservationMarker(const std::vector<FolderEntries>& folders) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& f : folders) {
    text += "folder=" + Escape(f.folder) + "\n";
    for (const auto& name : f.names) text += "entry=" + Escape(name) + "\n";
  }
  return text;
}

bool ParseReservationMarker(const std::string& text, std::vector<FolderEntries>& folders) {
  folders.clear();
  std::size_t pos = 0;
  bool header = false;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // cut short
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string value;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
    } else if (line.rfind("folder=", 0) == 0) {
      if (!platform::PercentUnescape(line.substr(7), value) || value.empty()) return false;
      folders.push_back({value, {}});
    } else if (line.rfind("entry=", 0) == 0) {
      if (folders.empty() || !platform::PercentUnescape(line.substr(6), value) || value.empty() ||
          value.find('/') != std::string::npos)
        return false;
      folders.back().names.insert(value);
    } else {
      return false;
    }
  }
  return header && !folders.empty();
}

namespace {

// Writes the marker of a first start on `config`'s folders and gives its
// descriptor, locked.
int WriteMarker(const ServerConfig& config) {
  std::vector<FolderEntries> folders;
  for (const std::string& folder : Folders(config)) {
    const platform::FileDescriptor dir = OpenFolder(folder);
    FolderEntries entries{folder, {}};
    if (!dir.valid() || !ListNames(dir.get(), entries.names))
      throw StartError("cannot list the folder " + folder + ": " + std::strerror(errno));
    entries.names.erase(platform::kReservationMarker);
    entries.names.erase(MarkerTemp());
    folders.push_back(std::move(entries));
  }
  const platform::FileDescriptor dir = OpenFolder(config.dataDir);
  const std::string temp = MarkerTemp();
  unlinkat(dir.get(), temp.c_str(), 0);
  platform::FileDescriptor file(
      openat(dir.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const auto fail = [&](int error) {
    unlinkat(dir.get(), temp.c_str(), 0);
    return StartError("cannot write " + config.dataDir + "/" + platform::kReservationMarker + ": " +
                      std::strerror(error));
  };
  if (!file.valid()) throw fail(errno);
  // Locked before it takes the marker's name: no other start ever finds it unlocked.
  if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) throw fail(errno);
  if (const int error = platform::WriteAll(file.get(), FormatReservationMarker(folders)); error != 0) throw fail(error);
  if (fsync(file.get()) != 0 || renameat(dir.get(), temp.c_str(), dir.get(), platform::kReservationMarker) != 0)
    throw fail(errno);
  fsync(dir.get());
  return file.Release();
}

}  // namespace

FirstReservation::FirstReservation(const ServerConfig& config) : dataDir_(config.dataDir), lock_(WriteMarker(config)) {}

bool FirstReservation::Succeeded() {
  if (done_) return true;
  done_ = true;
  const platform::FileDescriptor dir = OpenFolder(dataDir_);
  if (!dir.valid() || unlinkat(dir.get(), platform::kReservationMarker, 0) != 0) return false;
  fsync(dir.get());
  return true;
}

std::vector<std::string> FirstReservation::Undo() {
  if (done_) return {};
  done_ = true;
  std::vector<std::string> removed;
  // The marker as written: this object holds it, locked.
  std::string text;
  char buffer[65536];
  lseek(lock_.get(), 0, SEEK_SET);
  for (ssize_t n; (n = read(lock_.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return removed;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  std::vector<FolderEntries> folders;
  if (!ParseReservationMarker(text, folders)) return removed;
  for (const auto& f : folders)
    for (std::string& name : RemoveAdded(f.folder, f.names)) removed.push_back(std::move(name));
  const platform::FileDescriptor dir = OpenFolder(dataDir_);
  if (dir.valid()) RemoveMarker(dir.get());
  return removed;
}

std::string ResolveUnfinishedReservation(const ServerConfig& config) {
  const platform::FileDescriptor dir = OpenFolder(config.dataDir);
  if (!dir.valid()) return "";
  const platform::FileDescriptor marker(
      openat(dir.get(), platform::kReservationMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!marker.valid()) return "";
  if (flock(marker.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      throw StartError("another server program is making the data files of " + config.dataDir + " now");
    return "";
  }
  const std::string name = config.dataDir + "/" + platform::kReservationMarker;
  struct stat st {};
  std::string text;
  if (fstat(marker.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMarkerLimit) {
    text.resize(static_cast<std::size_t>(st.st_size));
    if (pread(marker.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) text.clear();
  }
  std::vector<FolderEntries> folders;
  if (!ParseReservationMarker(text, folders)) {
    RemoveMarker(dir.get());
    return name + " could not be read and was removed; nothing else was touched";
  }
  if (PreviousServerWasReady(config.dataDir)) {
    RemoveMarker(dir.get());
    return "the first start that left " + name + " had its server ready: its files are kept";
  }
  // The first list is of the folder that holds the marker, however it was
  // named then; another only when it is still this start's data files'
  // folder: a marker never leads to any other folder.
  std::vector<std::string> removed = RemoveAdded(config.dataDir, folders.front().names);
  for (std::size_t i = 1; i < folders.size(); ++i) {
    if (folders[i].folder != config.dataHomeDir || config.dataHomeDir == config.dataDir) continue;
    for (std::string& entry : RemoveAdded(config.dataHomeDir, folders[i].names)) removed.push_back(std::move(entry));
  }
  RemoveMarker(dir.get());
  return "an earlier first start on this folder ended before its server was ready; removed what it added: " +
         Joined(removed);
}

}  // namespace dbserver
