/*
 * Holds a server's start on a FIFO that my.ini names as its init file. It opens the FIFO's write
 * end without blocking to tell when the server has the read end open. Closing the write end
 * releases the server.
 */
#include "tests/support/HeldStart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/IniFile.h"
#include "tests/support/ServerFixture.h"

namespace testing_support {

HeldStart::HeldStart(const std::string& myIni) {
  OpenForServer(dir_.path());
  EXPECT_EQ(mkfifo(fifo_.c_str(), 0666), 0);
  EXPECT_EQ(chmod(fifo_.c_str(), 0666), 0);  // the server reads it as mysql
  platform::TIniFile file{std::filesystem::path(myIni)};
  file.WriteString("mysqld", "init-file", fifo_);
  file.UpdateFile();
}

bool HeldStart::ServerWaiting() {
  // A non-blocking open for writing fails until some reader has the FIFO open. Once it succeeds,
  // the descriptor is kept so later calls do not reopen it.
  if (fd_ < 0) fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

void HeldStart::Release() {
  // Closing the only write end gives the reader end-of-file, so it finishes reading the empty
  // file.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool WaitsToOpenAPipe(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (ReadFile(task.path() / "wchan") == "wait_for_partner") return true;
  return false;
}

}  // namespace testing_support
