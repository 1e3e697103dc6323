#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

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
  FileDescriptor dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return errno;
  return fsync(dir.get()) == 0 ? 0 : errno;
}

}  // namespace

int FileSystem::Status(const fs::path& path, FileInfo& info, bool followLinks) {
  struct stat st {};
  info = FileInfo{};
  if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return errno;
  info.type = TypeOf(st.st_mode);
  info.size = static_cast<std::uint64_t>(st.st_size);
  info.mode = st.st_mode & 07777;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  return 0;
}

int FileSystem::ReadFile(const fs::path& path, std::uint64_t maxBytes, std::string& contents) {
  contents.clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return errno;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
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
  contents.resize(done);
  return 0;
}

int FileSystem::ReplaceFile(const fs::path& path, std::string_view contents, mode_t newMode) {
  mode_t mode = newMode;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return EINVAL;
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return errno;
  }
  // mkostemp creates the name exclusively with mode 0600, so a link planted
  // at any name is never followed and no other process shares the file.
  std::string temp = (path.parent_path() / ("." + path.filename().native() + ".XXXXXX")).native();
  FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return errno;
  int rc = WriteAll(fd.get(), contents);
  if (rc == 0 && fchmod(fd.get(), mode) != 0) rc = errno;
  if (rc == 0 && fsync(fd.get()) != 0) rc = errno;
  const int closeRc = fd.Close();
  if (rc == 0) rc = closeRc;
  if (rc == 0 && rename(temp.c_str(), path.c_str()) != 0) rc = errno;
  if (rc != 0) {
    unlink(temp.c_str());
    return rc;
  }
  return SyncFolder(path.parent_path());
}

int FileSystem::CreateDirectory(const fs::path& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int FileSystem::CopyFile(const fs::path& from, const fs::path& to) {
  FileDescriptor in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!in.valid()) return errno;
  struct stat st {};
  if (fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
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

FileSystem& files() { return *Current(); }

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(Current()) { Current() = &replacement; }

ScopedFileSystem::~ScopedFileSystem() { Current() = previous_; }

}  // namespace platform
