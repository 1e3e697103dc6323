#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace testing_support {

// One start of the real manager from a laid-out program folder, offscreen,
// with a service registry of its own (or `registryFolder` when given) and
// the variables `extraEnvironment` ("NAME=value") besides, watched through
// its start-up probe: the program ends by itself once its main window is
// shown. Given `user` (a test run as root), the program runs as that user.
struct ProgramRun {
  bool shown = false;   // the probe reported the shown windows
  bool exited = false;  // the program ended within the time (else it was killed)
  int exitCode = -1;
  std::vector<std::string> windows;  // "<object name>\t<title>" of each visible window
  std::vector<std::string> boxes;    // "<caption>\t<text>" of each box the start showed, in order
  std::int64_t startupNs = 0;        // from the spawn to the main window shown
  long peakRssKb = 0;                // the program's peak resident memory
  std::string output;                // what it wrote to its standard streams
};

ProgramRun RunProgramUntilShown(const std::string& programFolder, int timeoutMs = 60000,
                                const std::string& registryFolder = "",
                                const std::vector<std::string>& extraEnvironment = {}, const std::string& user = "");

// The real manager started as RunProgramUntilShown starts it, but without the
// probe: it runs until it is killed, at the latest when the object ends.
class RunningProgram {
 public:
  explicit RunningProgram(const std::string& programFolder, const std::string& registryFolder = "");
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();  // not ended
  void Kill();     // SIGKILL, and the process reaped
  std::string Output() const;

 private:
  TempDir work_;
  pid_t pid_ = -1;
};

// Whether the process `pid` holds a flock lock on `file` (/proc/locks).
bool HoldsFileLock(pid_t pid, const std::string& file);

}  // namespace testing_support
