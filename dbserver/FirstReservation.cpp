/*
 * Guards the server's first start on a data folder. Before the start, the constructor records the
 * names already at the top of the data folder, and of a separate innodb_data_home_dir, in a marker
 * file written atomically. Complete checks that every data file reached its reserved size and then
 * removes the marker. Undo removes only the server's own entries added since the listing.
 * ResolveUnfinishedReservation runs at a later start: it finds a leftover marker, checks that it
 * is this program's and names this folder, then removes what the interrupted start added. The
 * descriptors, the before-sets and done_ are shared, and done_ makes Complete and Undo act only
 * once.
 */
#include "dbserver/FirstReservation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "dbserver/DatabaseEntries.h"
#include "platform/PercentText.h"
#include "platform/ServerFiles.h"

namespace dbserver {
namespace {

// An earlier program wrote "first start of the server; entries before it:"
// while its server could already serve; such a marker proves nothing and is
// not taken for one of these.
constexpr const char* kHeader =
    "first start of the server, serving nobody until the data files are made; entries before it:";
// 16 << 20 is 16,777,216 bytes. A larger marker is refused before it is read.
constexpr off_t kMarkerLimit = 16 << 20;

// Control bytes below 0x20 and 0x7f are percent-escaped, so a name holding a newline cannot split
// a line of the marker.
std::string Escape(const std::string& text) {
  return platform::PercentEscape(text, [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The marker is first written under this name and then renamed over the real name.
std::string MarkerTemp() { return std::string(platform::kReservationMarker) + ".new"; }

// The names in a folder opened as `dirFd`, without "." and "..".
bool ListNames(int dirFd, std::set<std::string>& names) {
  // fdopendir takes ownership of the descriptor it gets and closedir closes it, so a copy is used
  // and the caller's dirFd stays open. If fdopendir fails, the copy is closed here.
  const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(copy), closedir);
  if (!dir) {
    close(copy);
    return false;
  }
  // A duplicate shares its file offset with dirFd, so an earlier listing would have moved it.
  // Rewinding starts every listing at the first entry.
  rewinddir(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  return true;
}

// -1 stays -1, which stands for no separate data home. CLOEXEC keeps the copy out of spawned
// processes.
int Duplicate(int fd) { return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// Matching device and inode show that the descriptor is the folder the marker recorded, whatever
// path now leads there.
bool SameIdentity(int dirFd, const FolderEntries& entries) {
  struct stat st {};
  return fstat(dirFd, &st) == 0 && st.st_dev == entries.device && st.st_ino == entries.inode;
}

// Removes from the folder `dirFd` (named `folder` in my.ini) each of the
// server's own entries that `before` does not name: a file, a link or an empty
// folder (a folder with anything in it stays). Gives the names removed.
std::vector<std::string> RemoveAdded(const ServerConfig& config, int dirFd, const std::string& folder,
                                     const std::set<std::string>& before) {
  std::vector<std::string> removed;
  std::set<std::string> now;
  if (!ListNames(dirFd, now)) return removed;
  for (const std::string& name : now) {
    if (before.count(name)) continue;
    const DatabaseEntry kind = ClassifyDatabaseEntry(config, folder, name);
    // Only the server's files and temporary folders are candidates. Anything foreign or a tables
    // folder stays even if it is new.
    if (kind != DatabaseEntry::kServerFile && kind != DatabaseEntry::kTemporaryFolder) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link count as a link, so the link itself is removed and not its
    // target.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (unlinkat(dirFd, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) == 0) removed.push_back(name);
  }
  // Makes the removals durable.
  fsync(dirFd);
  return removed;
}

// For example, {"ibtmp1", "tc.log"} gives "ibtmp1, tc.log", and an empty list gives "nothing".
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "nothing" : text;
}

void RemoveMarker(int dirFd) {
  // Failure is ignored, so a marker that is already gone is not an error.
  unlinkat(dirFd, platform::kReservationMarker, 0);
  fsync(dirFd);
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  value = static_cast<Number>(n);
  // The number is parsed as 64 bits and then narrowed. value == n rejects one that does not fit:
  // for a 32-bit Number, "4294967296" narrows to 0 and fails. Trailing characters and empty text
  // are rejected too.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty() && value == n;
}

// The marker when it is the program's own: a regular file of this program's
// user, of one link, that no one else may write. "" with `why` otherwise.
std::string ReadOwnMarker(int dirFd, std::string& why) {
  // O_NOFOLLOW refuses a marker that is a link, and O_NONBLOCK keeps a FIFO from blocking the
  // open. All later checks use the open descriptor, so they apply to the file actually read.
  const platform::FileDescriptor marker(
      openat(dirFd, platform::kReservationMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!marker.valid() || fstat(marker.get(), &st) != 0) {
    why = std::string("cannot be read (") + std::strerror(errno) + ")";
    return "";
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || st.st_nlink != 1 ||
      st.st_size > kMarkerLimit) {
    why = "is not the program's own (not a regular file of its user that no one else may write)";
    return "";
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  // A short read rejects the marker instead of parsing part of it.
  if (pread(marker.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    why = "cannot be read";
    return "";
  }
  return text;
}

}  // namespace

// For example: the header line, then "folder=/srv/db", "identity=2049:131073" and one "entry="
// line per name. The data folder's list must come first.
std::string FormatReservationMarker(const std::vector<FolderEntries>& folders) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& f : folders) {
    text += "folder=" + Escape(f.folder) + "\n";
    text += "identity=" + std::to_string(f.device) + ":" + std::to_string(f.inode) + "\n";
    for (const auto& name : f.names) text += "entry=" + Escape(name) + "\n";
  }
  return text;
}

// The header must come first. Each folder= line must be followed by its identity= line, and entry=
// lines belong to the last folder. A last line without a newline means the text was cut short.
bool ParseReservationMarker(const std::string& text, std::vector<FolderEntries>& folders) {
  folders.clear();
  std::size_t pos = 0;
  bool header = false, identified = true;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // cut short
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    std::string value;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
    } else if (!identified) {
      // The line after a folder's is its identity, "device:inode".
      const std::size_t colon = line.find(':');
      // "identity=" is 9 characters. In "identity=2049:131073" the colon is at index 13, so the
      // device text is substr(9, 4) = "2049" and the inode is "131073".
      if (line.rfind("identity=", 0) != 0 || colon == std::string::npos ||
          !ParseNumber(line.substr(9, colon - 9), folders.back().device) ||
          !ParseNumber(line.substr(colon + 1), folders.back().inode))
        return false;
      identified = true;
    } else if (line.rfind("folder=", 0) == 0) {
      // "folder=" is 7 characters.
      if (!platform::PercentUnescape(line.substr(7), value) || value.empty()) return false;
      folders.push_back({value, 0, 0, {}});
      identified = false;
    } else if (line.rfind("entry=", 0) == 0) {
      // "entry=" is 6 characters. An entry name must be non-empty and hold no '/', so it can only
      // name something at the top of its folder.
      if (folders.empty() || !platform::PercentUnescape(line.substr(6), value) || value.empty() ||
          value.find('/') != std::string::npos)
        return false;
      folders.back().names.insert(value);
    } else {
      return false;
    }
  }
  // Valid only if the header was seen, the last folder got its identity, and at least one folder
  // was listed.
  return header && identified && !folders.empty();
}

namespace {

// Writes the marker into the folder `dirFd` (named `dataDir`).
void WriteMarker(int dirFd, const std::string& dataDir, const std::vector<FolderEntries>& folders) {
  const std::string temp = MarkerTemp();
  // A temporary file left by an earlier write is removed first, because O_EXCL below would fail on
  // it.
  unlinkat(dirFd, temp.c_str(), 0);
  const platform::FileDescriptor file(
      openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const auto fail = [&](int error) {
    unlinkat(dirFd, temp.c_str(), 0);
    return StartError("cannot write " + dataDir + "/" + platform::kReservationMarker + ": " + std::strerror(error));
  };
  if (!file.valid()) throw fail(errno);
  if (const int error = platform::WriteAll(file.get(), FormatReservationMarker(folders)); error != 0) throw fail(error);
  // The contents are synced before the rename and the folder after it. A crash then leaves either
  // the old state or a complete marker, never a partial one under the real name.
  if (fsync(file.get()) != 0 || renameat(dirFd, temp.c_str(), dirFd, platform::kReservationMarker) != 0)
    throw fail(errno);
  fsync(dirFd);
}

// Each data file, looked up in the folder of the data files as opened at the
// start, is a regular file at least at the size my.ini reserves for it.
void RequireDataFilesAtSize(int homeFd, const ServerConfig& config) {
  const std::string home = config.dataHomeDir + "/";
  for (const DataFile& file : config.dataFiles) {
    // A name in the folder of the data files is looked up there; a full path
    // that my.ini gives elsewhere as it stands.
    const std::string name = file.path.rfind(home, 0) == 0 ? file.path.substr(home.size()) : file.path;
    struct stat st {};
    if (fstatat(homeFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      throw StartError("the server shut down without making the data file " + file.path + ": " + std::strerror(errno));
    // The link is not followed, so a data file that is a link is not a regular file and fails
    // here.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) < file.bytes)
      throw StartError("the server shut down with the data file " + file.path + " at " + std::to_string(st.st_size) +
                       " bytes, short of the " + std::to_string(file.bytes) + " reserved");
  }
}

FolderEntries ListFolder(int dirFd, const std::string& folder) {
  FolderEntries entries{folder, 0, 0, {}};
  struct stat st {};
  if (fstat(dirFd, &st) != 0 || !ListNames(dirFd, entries.names))
    throw StartError("cannot list the folder " + folder + ": " + std::strerror(errno));
  entries.device = st.st_dev;
  entries.inode = st.st_ino;
  // The marker and its temporary file are left out of the recorded names.
  entries.names.erase(platform::kReservationMarker);
  entries.names.erase(MarkerTemp());
  return entries;
}

}  // namespace

FirstReservation::FirstReservation(const ServerConfig& config, const FolderLocks& folders)
    : config_(config),
      dataDir_(Duplicate(folders.dataDir())),
      dataHome_(folders.separateDataHome() ? Duplicate(folders.dataHomeDir()) : -1),
      locks_(folders.locks()) {
  // Private copies of the folder descriptors keep naming the folders checked under the locks, even
  // if a path is swapped later.
  if (!dataDir_.valid() || (folders.separateDataHome() && !dataHome_.valid()))
    throw StartError(std::string("cannot keep the data folders open: ") + std::strerror(errno));
  // The data folder is listed first, so lists.front() is the folder whose identity
  // ResolveUnfinishedReservation checks.
  std::vector<FolderEntries> lists{ListFolder(dataDir_.get(), config.dataDir)};
  if (dataHome_.valid()) lists.push_back(ListFolder(dataHome_.get(), config.dataHomeDir));
  dataDirBefore_ = lists.front().names;
  if (dataHome_.valid()) dataHomeBefore_ = lists.back().names;
  // The marker is written only after both listings succeed, so it never records a partial listing.
  WriteMarker(dataDir_.get(), config.dataDir, lists);
}

bool FirstReservation::Complete() {
  if (done_) return true;
  // A short or missing data file throws before the marker is removed, so the marker stays for Undo
  // or a later start.
  RequireDataFilesAtSize(dataHome_.valid() ? dataHome_.get() : dataDir_.get(), config_);
  // If removing or syncing fails, done_ stays false, so Complete can be tried again and Undo still
  // works.
  if (unlinkat(dataDir_.get(), platform::kReservationMarker, 0) != 0 || fsync(dataDir_.get()) != 0) return false;
  done_ = true;
  return true;
}

std::vector<std::string> FirstReservation::Undo() {
  if (done_) return {};
  // done_ is set first, so after Undo a Complete returns true at once and a second Undo returns
  // nothing.
  done_ = true;
  std::vector<std::string> removed = RemoveAdded(config_, dataDir_.get(), config_.dataDir, dataDirBefore_);
  if (dataHome_.valid())
    for (std::string& name : RemoveAdded(config_, dataHome_.get(), config_.dataHomeDir, dataHomeBefore_))
      removed.push_back(std::move(name));
  // The marker goes last, so a crash during the removals leaves it for
  // ResolveUnfinishedReservation.
  RemoveMarker(dataDir_.get());
  return removed;
}

std::string ResolveUnfinishedReservation(const ServerConfig& config, const FolderLocks& folders) {
  const int dir = folders.dataDir();
  struct stat st {};
  // No marker means no unfinished first start, and an empty string is returned.
  if (fstatat(dir, platform::kReservationMarker, &st, AT_SYMLINK_NOFOLLOW) != 0) return "";
  const std::string name = config.dataDir + "/" + platform::kReservationMarker;
  std::string why;
  const std::string text = ReadOwnMarker(dir, why);
  std::vector<FolderEntries> lists;
  if (why.empty() && !ParseReservationMarker(text, lists)) why = "is not a marker this program writes";
  if (why.empty() && !SameIdentity(dir, lists.front())) why = "lists another folder than this one";
  // A marker that fails any check is removed, and no other entry is touched.
  if (!why.empty()) {
    RemoveMarker(dir);
    return name + " " + why + "; it was removed and nothing else was touched";
  }
  // lists.front() exists here, because a parse that succeeded needs at least one folder.
  std::vector<std::string> removed = RemoveAdded(config, dir, config.dataDir, lists.front().names);
  // A listed data home is cleaned only when the configuration has one and its identity matches. A
  // list whose identity does not match is skipped.
  if (folders.separateDataHome())
    for (std::size_t i = 1; i < lists.size(); ++i)
      if (SameIdentity(folders.dataHomeDir(), lists[i]))
        for (std::string& entry : RemoveAdded(config, folders.dataHomeDir(), config.dataHomeDir, lists[i].names))
          removed.push_back(std::move(entry));
  RemoveMarker(dir);
  return "an earlier first start on this folder ended before its data files were made; removed what it added: " +
         Joined(removed);
}

}  // namespace dbserver
