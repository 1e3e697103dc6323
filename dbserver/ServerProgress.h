#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace dbserver {

// Whether a server is getting on with its work: it said something (an output
// line, a notification), its data files grew, or it read or wrote anything.
// A server that stands still, stopped or hung, shows none of these however
// long it takes; one that recovers or fills its files on a slow disk does.
class ServerProgress {
 public:
  // `server` is the program's own child, not yet reaped, so that its id
  // names it for as long as this lives.
  ServerProgress(pid_t server, std::vector<std::string> dataFiles);

  // The server said something.
  void Said() { said_ = true; }
  // Whether it made progress since the last call (the first: since this was
  // made).
  bool Advanced();

 private:
  struct FileSize {
    std::int64_t bytes = -1;   // -1 while the file is missing
    std::int64_t blocks = -1;  // allocated, which a reservation may grow before the size
    bool operator==(const FileSize&) const = default;
  };
  struct Sample {
    std::optional<platform::ProcessIo> io;
    std::vector<FileSize> files;
    bool operator==(const Sample&) const = default;
  };
  Sample Take() const;

  pid_t server_;
  std::vector<std::string> dataFiles_;
  Sample last_;
  bool said_ = false;
};

}  // namespace dbserver
