#include "tests/support/BindMount.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace testing_support {
namespace {

// The test's mounts are kept in a mount namespace of the test process's own
// where it can have one (before it runs a second thread), so that they end
// with it however it ends; otherwise they go at each object's end.
bool KeepMountsToThisProcess() {
  static const bool apart =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return apart;
}

}  // namespace

BindMount::BindMount(const std::string& source) {
  std::string pattern = (std::filesystem::temp_directory_path() / "kolvar-bind-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = std::string("cannot make a folder to mount on: ") + std::strerror(errno);
    return;
  }
  path_ = pattern;
  ownFolder_ = true;
  Mount(source);
}

BindMount::BindMount(const std::string& source, const std::string& onto) : path_(onto) { Mount(source); }

void BindMount::Mount(const std::string& source) {
  KeepMountsToThisProcess();
  if (mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0) mounted_ = true;
  else error_ = "cannot bind " + source + " on " + path_ + ": " + std::strerror(errno);
}

BindMount::~BindMount() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (ownFolder_) rmdir(path_.c_str());  // fails, harmlessly, while anything is still there
}

PrivateTmpfs::PrivateTmpfs(const std::string& onto) : path_(onto) {
  if (!KeepMountsToThisProcess()) {
    error_ = "the process has no mount namespace of its own";
    return;
  }
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0) mounted_ = true;
  else error_ = "cannot mount a tmpfs on " + path_ + ": " + std::strerror(errno);
}

PrivateTmpfs::~PrivateTmpfs() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace testing_support
