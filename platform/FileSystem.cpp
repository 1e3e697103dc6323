/*
 * Carries out the program's file operations with POSIX calls, each returning 0 or an errno value.
 * files() hands out the FileSystem that Current() points at, and ScopedFileSystem swaps that
 * pointer for its lifetime. ReplaceFile clears the target's stale temporaries, creates a new
 * temporary under an exclusive flock, then writes, syncs and renames it over the target and syncs
 * the folder. The name pattern and the flock tie writers to clean-ups: a clean-up removes only a
 * temporary whose lock it can take and whose name still leads to the same inode.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string_view>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Returned by reference so ScopedFileSystem can reassign the pointer; it starts at a real
// FileSystem that lives as long as the program.
FileSystem*& Current() {
  static FileSystem realFileSystem;
  static FileSystem* current = &realFileSystem;
  return current;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Link;
  return FileType::Other;
}

int SyncFolder(const fs::path& folder) {
  // A bare file name has an empty parent_path, which means the current folder. Syncing the folder
  // makes a rename in it durable.
  FileDescriptor dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return fsync(dir.get()) == 0 ? 0 : errno;
}

constexpr std::string_view kNameCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomPartLength = 6;
// Taken names are skipped; this many in a row means something else is wrong.
constexpr int kTemporaryAttempts = 100;

std::string TemporaryPrefix(const fs::path& path) { return "." + path.filename().native() + "."; }

bool IsTemporaryOf(std::string_view name, std::string_view prefix) {
  // For "my.ini" the prefix is ".my.ini." (8 characters), so ".my.ini.a1B2c3" (14) matches, while
  // ".my.ini.a1B2c" and ".my.ini.a1B2c!" do not.
  if (name.size() != prefix.size() + kRandomPartLength || name.substr(0, prefix.size()) != prefix) return false;
  return name.substr(prefix.size()).find_first_not_of(kNameCharacters) == std::string_view::npos;
}

// The open file is the one that `name` (in `dir`) names now.
bool StillNamed(int fd, int dir, const char* name) {
  struct stat opened {
  }, named{};
  // Compares the device and inode of the open file with those of the entry, without following a
  // link at the name.
  return fstat(fd, &opened) == 0 && fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes one entry of a temporary's name unless a live writer holds it.
void RemoveIfStale(int dir, const char* name) {
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    unlinkat(dir, name, 0);
    return;
  }
  if (!S_ISREG(st.st_mode)) return;
  // The entry may change between fstatat and openat; O_NOFOLLOW refuses a link, and O_NONBLOCK
  // keeps a FIFO from blocking the open.
  FileDescriptor file(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // Holding the lock, no writer can rename the file: the name is checked,
  // then removed.
  if (file.valid() && flock(file.get(), LOCK_EX | LOCK_NB) == 0 && StillNamed(file.get(), dir, name))
    unlinkat(dir, name, 0);
}

// Creates a temporary file for a replacement of `path`, exclusively and never
// through a link, and locks it: the descriptor, or -1 with errno set. A
// clean-up that opened the new file before the lock was taken may remove it,
// so the writer uses a file only while it is still under its name.
int CreateLockedTemporary(FileSystem& files, const fs::path& path, fs::path& temp) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temp = files.TemporaryName(path);
    // O_EXCL fails on any existing name and O_NOFOLLOW fails on a link, so only a file this call
    // creates is used.
    FileDescriptor fd(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return -1;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) continue;  // a clean-up holds it and removes it
      const int error = errno;
      unlink(temp.c_str());
      errno = error;
      return -1;
    }
    // A clean-up that opened the file before the lock was taken may already have unlinked it; in
    // that case the descriptor is closed and another name is tried.
    if (StillNamed(fd.get(), AT_FDCWD, temp.c_str())) return fd.Release();
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int FileSystem::Status(const fs::path& path, FileInfo& info, bool followLinks) {
  struct stat st {};
  // Cleared first, so a failed call leaves the type Missing and every other field zero.
  info = FileInfo{};
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return errno;
  info.type = TypeOf(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int FileSystem::CanonicalPath(const fs::path& path, fs::path& canonical) {
  canonical.clear();
  // realpath with a null buffer allocates its result, which the unique_ptr releases with
  // std::free.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return errno;
  canonical = resolved.get();
  return 0;
}

int FileSystem::ReadFile(const fs::path& path, std::uint64_t maxBytes, std::string& contents) {
  contents.clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // The size is checked before any allocation: with maxBytes 1000, a file of 1001 bytes gives
  // EFBIG and contents stays empty.
  if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return EFBIG;
  contents.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = read(fd.get(), contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      contents.clear();
      return errno;
    }
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  // Only as many bytes as fstat reported are read, so bytes appended during the read are missed,
  // and a file that shrank gives its shorter contents.
  contents.resize(done);
  return 0;
}

int FileSystem::ReplaceFile(const fs::path& path, std::string_view contents, mode_t newMode, mode_t widestMode) {
  mode_t mode = newMode;
  struct stat st {};
  // lstat, so a link at the path is refused with EINVAL instead of being replaced.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // An existing file's mode is kept within widestMode: 0666 with widestMode 0644 becomes 0644.
    mode = st.st_mode & 07777 & widestMode;
  } else if (errno != ENOENT) {
    return errno;
  }
  RemoveStaleTemporaries(path);
  // Mode 0600 until it is complete: no other process shares the file. The
  // lock lasts until the file has its final name, so no clean-up takes a
  // temporary that is being written for a stale one.
  fs::path temp;
  FileDescriptor fd(CreateLockedTemporary(*this, path, temp));
  if (!fd.valid()) return errno;
  int rc = WriteAll(fd.get(), contents);
  // The final mode is set only after every byte has been written.
  if (rc == 0 && fchmod(fd.get(), mode) != 0) rc = errno;
  if (rc == 0 && fsync(fd.get()) != 0) rc = errno;
  // Renamed while the flock is still held, so a concurrent clean-up cannot take the temporary
  // during the swap.
  if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) unlink(temp.c_str());
  const int closeRc = fd.Close();
  if (rc != 0) return rc;
  // A close error is reported even though the rename has already replaced the file.
  if (closeRc != 0) return closeRc;
  // The folder is synced so the new directory entry survives a crash.
  return SyncFolder(path.parent_path());
}

fs::path FileSystem::TemporaryName(const fs::path& path) {
  // Seeded again in a forked child, which would otherwise pick its parent's names.
  thread_local pid_t seededIn = 0;
  thread_local std::mt19937_64 random;
  if (seededIn != getpid()) {
    // Seeded once per thread from random_device; each character is drawn uniformly from the 62 in
    // kNameCharacters.
    random.seed(std::random_device{}());
    seededIn = getpid();
  }
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::string name = TemporaryPrefix(path);
  for (std::size_t i = 0; i < kRandomPartLength; ++i) name += kNameCharacters[pick(random)];
  return path.parent_path() / name;
}

int FileSystem::RemoveStaleTemporaries(const fs::path& path) {
  const fs::path folder = path.parent_path();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
  if (!dir) return errno;
  const std::string prefix = TemporaryPrefix(path);
  std::vector<std::string> stale;
  // Names are collected first and removed after the scan, so unlinking does not disturb readdir's
  // iteration.
  while (const dirent* e = readdir(dir.get()))
    if (IsTemporaryOf(e->d_name, prefix)) stale.emplace_back(e->d_name);
  for (const std::string& name : stale) RemoveIfStale(dirfd(dir.get()), name.c_str());
  return 0;
}

int FileSystem::CreateDirectory(const fs::path& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int FileSystem::CopyFile(const fs::path& from, const fs::path& to) {
  FileDescriptor in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) return errno;
  struct stat st {};
  if (fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_EXCL makes an existing target fail with EEXIST; the copy takes the source's permission bits
  // without setuid, setgid or sticky.
  FileDescriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
  if (!out.valid()) return errno;
  int rc = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = errno;
    if (n <= 0) break;
    if ((rc = WriteAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) != 0) break;
  }
  const int closeRc = out.Close();
  if (rc == 0) rc = closeRc;
  // A partial copy is removed, so a failed call leaves no target behind.
  if (rc != 0) unlink(to.c_str());
  return rc;
}

int FileSystem::Rename(const fs::path& from, const fs::path& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileSystem::Remove(const fs::path& path) { return std::remove(path.c_str()) == 0 ? 0 : errno; }

int FileSystem::RemoveAll(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec.value();
}

int FileSystem::ListDirectory(const fs::path& path, std::vector<DirEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return errno;
  // readdir returns null both at the end and on an error, so errno is reset before each call to
  // tell the two apart; lstat may set it too, hence the reset at the end of the loop.
  errno = 0;
  while (const dirent* e = readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry{fs::path(std::string(name)), FileType::Other};
    struct stat st {};
    if (lstat((path / entry.name).c_str(), &st) == 0) entry.type = TypeOf(st.st_mode);
    entries.push_back(std::move(entry));
    errno = 0;
  }
  return errno;
}

int FileSystem::OpenLockFile(const fs::path& path, int& fd) {
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  return fd >= 0 ? 0 : errno;
}

FileSystem& files() { return *Current(); }

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(Current()) { Current() = &replacement; }

ScopedFileSystem::~ScopedFileSystem() { Current() = previous_; }

}  // namespace platform
