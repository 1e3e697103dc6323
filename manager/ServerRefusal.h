#pragma once

#include <cstdint>
#include <vector>

#include "platform/Cp1251.h"

// What the server program said about one start of the service: the error
// lines it wrote, since a mark taken before the start, into its own log in
// DBServer (refusals met before it reached the data folder) and into the data
// folder's log. A log made anew after the mark is read whole.

struct LogMark {
  bool present = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

struct ServerLogMarks {
  AnsiString dataFolder;
  LogMark serviceLog;
  LogMark dataFolderLog;
};

// Taken right before the service is started for `dataFolder`.
ServerLogMarks MarkServerLogs(const AnsiString& dataFolder);

// The error lines written since the marks, without their time stamps; none
// when the start left no error behind.
struct ServerRefusal {
  std::vector<AnsiString> program;     // the program's own log
  std::vector<AnsiString> dataFolder;  // the data folder's log
  bool empty() const { return program.empty() && dataFolder.empty(); }
};
ServerRefusal ServerRefusalSince(const ServerLogMarks& marks);
