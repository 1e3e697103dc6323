/*
 * Takes the starter's lifeline pipe named by an environment variable and moves it to a
 * close-on-exec, non-blocking descriptor, then reads it to tell whether the starter's end has
 * closed.
 */
#include "dbserver/StarterLifeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/IniFile.h"
#include "platform/Lifeline.h"

namespace dbserver {

int TakeStarterLifeline() {
  const char* text = std::getenv(platform::kLifelineVariable);
  int fd = -1;
  // Descriptors 0 to 2 are never taken as a lifeline, and the variable is removed even when it
  // names nothing usable.
  const bool named = text && platform::TryStrToInt(text, fd) && fd > 2;
  unsetenv(platform::kLifelineVariable);
  struct stat st {};
  if (!named || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  // Non-blocking, so that a read on a pipe whose starter still holds it gives EAGAIN instead of
  // waiting.
  if (moved >= 0) fcntl(moved, F_SETFL, fcntl(moved, F_GETFL) | O_NONBLOCK);
  return moved;
}

bool StarterGone(int lifeline) {
  char byte;
  ssize_t n;
  while ((n = read(lifeline, &byte, 1)) < 0 && errno == EINTR) {
  }
  // The end of the pipe, or a failure to read it; nobody writes to it.
  return n == 0 || (n < 0 && errno != EAGAIN);
}

}  // namespace dbserver
