#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

// O_NONBLOCK: a FIFO planted at the name never blocks the open.
InstanceLock::InstanceLock(const std::filesystem::path& file)
    : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600)) {
  if (!fd_.valid()) {
    error_ = errno;
    return;
  }
  struct stat st {};
  if (fstat(fd_.get(), &st) != 0) {
    error_ = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error_ = EINVAL;
  } else {
    int rc;
    while ((rc = flock(fd_.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
      state_ = State::Held;
      return;
    }
    if (errno == EWOULDBLOCK) state_ = State::HeldElsewhere;
    else error_ = errno;
  }
  fd_.Close();
}

}  // namespace platform
