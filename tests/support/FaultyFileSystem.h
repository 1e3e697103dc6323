#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"

namespace testing_support {

// The real file system, but a chosen operation on a chosen path fails with a
// chosen errno: the way fault tests make a write, a copy or a read fail even
// as root, who ignores file modes. Installed for the life of the object.
//
//   FaultyFileSystem faults;
//   faults.Fail(FileOp::Replace, "Kolvar.ini", ENOSPC);   // every replace of a path ending so
//   faults.Fail(FileOp::Copy, "", EIO, 3);               // only the 3rd copy of any path
class FaultyFileSystem : public platform::FileSystem {
 public:
  enum class FileOp { Status, Read, Replace, CreateDirectory, Copy, Rename, Remove, RemoveAll, List, OpenLock };

  FaultyFileSystem();
  ~FaultyFileSystem() override;

  // Calls of `op` on a path that ends with `pathSuffix` ("" for any path; for
  // Copy and Rename the target path) fail with `error`: every such call, or
  // only the `nth` one (1-based) when nth > 0.
  void Fail(FileOp op, const std::string& pathSuffix, int error, int nth = 0);
  // How many calls of `op` failed by a rule so far.
  int Failures(FileOp op) const;
  // How many calls of `op` on a path ending with `pathSuffix` succeeded so far
  // (for Copy and Rename the target path): the operations that really took
  // place, which an injected failure never counts as.
  int Successes(FileOp op, const std::string& pathSuffix) const;
  // Status reports `owner` as the owner of a path that ends with `pathSuffix`
  // (what the file-system seam tells about ownership, without a chown).
  void ReportOwner(const std::string& pathSuffix, uid_t owner);

  int Status(const std::filesystem::path& path, platform::FileInfo& info, bool followLinks) override;
  int ReadFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& contents) override;
  int ReplaceFile(const std::filesystem::path& path, std::string_view contents, mode_t newMode,
                  mode_t widestMode) override;
  int CreateDirectory(const std::filesystem::path& path) override;
  int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int Remove(const std::filesystem::path& path) override;
  int RemoveAll(const std::filesystem::path& path) override;
  int ListDirectory(const std::filesystem::path& path, std::vector<platform::DirEntry>& entries) override;
  int OpenLockFile(const std::filesystem::path& path, int& fd) override;

 private:
  struct Rule {
    FileOp op;
    std::string suffix;
    int error;
    int nth;
    int seen = 0;
  };
  // The errno of the rule that hits this call, 0 when none does.
  int Fault(FileOp op, const std::filesystem::path& path);
  // Notes a call's result; gives it back.
  int Done(FileOp op, const std::filesystem::path& path, int result);

  std::vector<Rule> rules_;
  std::vector<int> failures_;
  std::vector<std::pair<FileOp, std::string>> successes_;
  std::vector<std::pair<std::string, uid_t>> owners_;
  platform::ScopedFileSystem installed_;
};

using FileOp = FaultyFileSystem::FileOp;

}  // namespace testing_support
