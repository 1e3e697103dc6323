#pragma once

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

// A file system of its own, `sizeMB` large (tmpfs), mounted on a fresh folder
// for the life of the object: a small disk, or one that fills up. Mounting
// needs root, as the tests run; error() says why it failed otherwise.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(int sizeMB);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }

  // The megabytes still free (statvfs, available blocks).
  std::uint64_t FreeMB() const;
  // Takes space with a file of its own until `freeMB` are left; Release gives
  // it back.
  void FillUntilFree(std::uint64_t freeMB);
  void Release();

 private:
  TempDir dir_{"kolvar-small-disk"};
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testing_support
