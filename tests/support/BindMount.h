#pragma once

#include <string>

namespace testing_support {

// `source` shown a second time (mount --bind, not recursive) for the life of
// the object: on a fresh empty folder of its own, or on the existing folder
// `onto`. Mounting needs root, as the tests run; error() says why it failed
// otherwise. At the end the mount goes, and a folder of its own is removed
// only when empty, so nothing is ever removed through the mount.
class BindMount {
 public:
  explicit BindMount(const std::string& source);
  BindMount(const std::string& source, const std::string& onto);
  ~BindMount();
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  void Mount(const std::string& source);

  std::string path_;
  bool ownFolder_ = false;
  bool mounted_ = false;
  std::string error_;
};

// A fresh empty tmpfs on the existing folder `onto` for the life of the
// object, seen only by this process and the children it starts afterwards:
// it hides what the machine keeps there (as /run) from them alone. Nothing is
// mounted unless the process has a mount namespace of its own; error() says why.
class PrivateTmpfs {
 public:
  explicit PrivateTmpfs(const std::string& onto);
  ~PrivateTmpfs();
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace testing_support
