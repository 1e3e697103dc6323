#include "dbserver/ServerOutput.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dbserver/ServerConfig.h"

namespace dbserver {
namespace {

constexpr off_t kRoomForFirstLines = 64 << 10;

std::string Self(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A new file of the program's own: never one that was put in its place.
int Create(int dirFd) {
  unlinkat(dirFd, ServerOutput::kFileName, 0);
  return openat(dirFd, ServerOutput::kFileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
}

}  // namespace

ServerOutput::ServerOutput(int dirFd, const std::string& dataDir)
    : write_(Create(dirFd)),
      read_(write_.valid() ? open(Self(write_.get()).c_str(), O_RDONLY | O_CLOEXEC) : -1),
      inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
  const auto fail = [&](const std::string& what) {
    return StartError("cannot " + what + " " + dataDir + "/" + kFileName + ": " + std::strerror(errno));
  };
  if (!write_.valid()) throw fail("create");
  // Room made by the program for the server's first lines, its ready line
  // among them, also on a disk that only root may still fill.
  fallocate(write_.get(), FALLOC_FL_KEEP_SIZE, 0, kRoomForFirstLines);
  if (!read_.valid()) throw fail("read");
  if (!inotify_.valid() || inotify_add_watch(inotify_.get(), Self(read_.get()).c_str(), IN_MODIFY) < 0)
    throw fail("follow");
}

void ServerOutput::Read(std::string& buffer) {
  char events[4096];
  while (read(inotify_.get(), events, sizeof events) > 0) {
  }
  for (;;) {
    char chunk[65536];
    const ssize_t n = pread(read_.get(), chunk, sizeof chunk, offset_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk, static_cast<std::size_t>(n));
    offset_ += n;
  }
}

}  // namespace dbserver
