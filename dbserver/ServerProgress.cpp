/*
 * Samples the server's process I/O counters and every data file's size and allocated blocks, then
 * compares each sample with the previous one; a pending Said note counts as progress once.
 */
#include "dbserver/ServerProgress.h"

#include <sys/stat.h>

#include <utility>

namespace dbserver {

ServerProgress::ServerProgress(pid_t server, std::vector<std::string> dataFiles)
    : server_(server), dataFiles_(std::move(dataFiles)), last_(Take()) {}

bool ServerProgress::Advanced() {
  Sample now = Take();
  // A Said note makes this call report progress even on an unchanged sample, and is cleared so
  // that it counts only once.
  const bool advanced = said_ || now != last_;
  said_ = false;
  last_ = std::move(now);
  return advanced;
}

ServerProgress::Sample ServerProgress::Take() const {
  Sample sample{platform::ReadProcessIo(server_), {}};
  for (const std::string& path : dataFiles_) {
    struct stat st {};
    sample.files.push_back(stat(path.c_str(), &st) == 0 ? FileSize{st.st_size, st.st_blocks} : FileSize{});
  }
  return sample;
}

}  // namespace dbserver
