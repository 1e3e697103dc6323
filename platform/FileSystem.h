#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The file operations of the program: the INI files, my.ini and its backup,
// database folders, the server's log, network files and the filler's samples.
// Every call reports its failure by value, as an errno code (0 for success);
// none throws. The program reaches them through files(); a test installs its
// own FileSystem (ScopedFileSystem) to fail a chosen call, and inherits the
// real behaviour for the rest. Paths are in the file system's form (SysPath).
namespace platform {

enum class FileType { Missing, Regular, Directory, Link, Other };

struct FileInfo {
  FileType type = FileType::Missing;
  std::uint64_t size = 0;
  mode_t mode = 0;  // permission bits
  uid_t owner = 0;  // the user the file belongs to
  // Which file it is: the same pair for two paths of one file or folder.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

struct DirEntry {
  std::filesystem::path name;       // the entry's name, without its folder
  FileType type = FileType::Other;  // of the entry itself (a link is Link)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // lstat (followLinks false) or stat of the path. A missing path gives
  // ENOENT with the type Missing.
  virtual int Status(const std::filesystem::path& path, FileInfo& info, bool followLinks = true);

  // The absolute path of an existing file or folder with every link, "." and
  // ".." resolved (realpath).
  virtual int CanonicalPath(const std::filesystem::path& path, std::filesystem::path& canonical);

  // Reads a whole regular file of at most maxBytes. The file is opened
  // without blocking (a FIFO never blocks the caller) and its type and size
  // are checked before a byte is read: anything but a regular file gives
  // EINVAL, a larger file EFBIG.
  virtual int ReadFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& contents);

  // Replaces the file whole, or leaves it as it was: the text goes to a
  // temporary file of a unique name in the same folder (TemporaryName,
  // created exclusively, never through a link, and locked with flock until it
  // has been renamed), which is synced and renamed over the file, and the
  // folder is synced. The temporaries that earlier writers left behind are
  // removed first (RemoveStaleTemporaries). An existing file keeps its mode
  // within `widestMode` (the bits outside it are dropped); a new one gets
  // `newMode`. A path that exists and is not a regular file is refused
  // (EINVAL).
  virtual int ReplaceFile(const std::filesystem::path& path, std::string_view contents, mode_t newMode = 0644,
                          mode_t widestMode = 07777);

  // A name for the temporary file of a replacement of `path`: in its folder,
  // "." + its name + "." + six random letters and digits. A name that is
  // taken is never used; the writer asks for another.
  virtual std::filesystem::path TemporaryName(const std::filesystem::path& path);
  // Removes what killed writers of `path` left behind: the entries beside it
  // named as TemporaryName names them, a regular file only when no live
  // writer holds its lock, a link as a link (never followed). Nothing else is
  // touched. 0, or the errno of opening the folder.
  virtual int RemoveStaleTemporaries(const std::filesystem::path& path);

  // Creates one folder; EEXIST when something of that name is there.
  virtual int CreateDirectory(const std::filesystem::path& path);
  // Copies a regular file to a name that must not exist yet (EEXIST).
  virtual int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to);
  // Renames within one file system, replacing a file of the new name.
  virtual int Rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Removes a file, a link or an empty folder.
  virtual int Remove(const std::filesystem::path& path);
  // Removes a folder with everything in it (links are removed, not followed).
  virtual int RemoveAll(const std::filesystem::path& path);
  // The entries of a folder, without "." and "..", in no particular order.
  virtual int ListDirectory(const std::filesystem::path& path, std::vector<DirEntry>& entries);
  // Opens a lock file for reading and writing, creating it with mode 0600
  // when missing; never through a link (ELOOP), and without blocking: a FIFO
  // at the name opens at once, for the caller to refuse. The descriptor goes
  // to `fd` (the caller closes it), -1 on failure.
  virtual int OpenLockFile(const std::filesystem::path& path, int& fd);
};

FileSystem& files();

// Installs a FileSystem for the life of the object (tests).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& replacement);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform
