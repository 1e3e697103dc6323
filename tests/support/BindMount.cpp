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
void KeepMountsToThisProcess() {
  static const bool apart =
      unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  (void)apart;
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

}  // namespace testing_support
