#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Cp1251.h"

// The allocation watch: reading the server's ".err" log and the data files
// while InnoDB reserves the space of a database.

// Follows the log: true while the allocation is still running by the log,
// false when the log does not exist or the server reports that it is ready.
// progressMB receives the last figure of the log's first progress line (0
// when there is none); it is left alone when the log does not exist.
bool ScanErrLog(const AnsiString& logPath, std::int32_t& progressMB);

// The sum of the sizes of zemtar1.dat, zemtar2.dat, ... in the folder, up to
// the first number whose file is missing.
std::int64_t DataFilesSize(const AnsiString& folder);

// Whether the folder holds a database's files: the folder "mysql" with the
// system tables, and the first data file zemtar1.dat.
bool HoldsDatabaseFiles(const AnsiString& folder);

// The first file of the folder whose name ends in ".err", "" when none.
AnsiString FindErrLog(const AnsiString& folder);

// The gauge position for a progress figure: progress / sizeMB * maximum,
// rounded half up.
int GaugePosition(std::int32_t progressMB, std::int32_t sizeMB, int maximum);

// How long the watch waits for the server before it gives up: 30 s plus 2 s
// for every 100 MB reserved.
std::int64_t AllocationTimeLimitMs(std::int32_t sizeMB);

// True when the folder holds "mysql" and its first data file, the data files
// have at least the reserved size and no first start left them unfinished:
// there is nothing to watch.
bool SpaceAlreadyAllocated(const AnsiString& folder, std::int32_t sizeMB);

// One watch over a database folder (a full path) whose server is starting:
// the window waits, repaints and calls Tick until a tick is no longer Running,
// and shows what each tick gives. The time limit runs from construction.
class AllocationWatch {
 public:
  // The pause between two ticks, and after a success before the watch ends.
  static constexpr int kTickMs = 500;

  enum class State {
    Running,    // the log still shows the allocation running
    Allocated,  // the server is ready and the progress reached the size
    Failed,     // the server stopped, went, ran out of time or fell short
    NoLog,      // the folder holds no ".err" log to follow
  };
  struct Tick {
    State state = State::Running;
    int gauge = -1;  // the gauge's new position, -1 when it stays
  };

  // `serviceState` gives GetServiceState of the server's service (tests
  // give their own).
  AllocationWatch(const AnsiString& folder, std::int32_t sizeMB, int gaugeMaximum,
                  std::function<int()> serviceState = {});

  // Sleeps kTickMs.
  void Wait();
  // Finds the log at the first tick, reads it, and checks the service and the
  // time limit while the allocation runs.
  Tick NextTick();

 private:
  AnsiString folder_;
  std::int32_t sizeMB_;
  int gaugeMaximum_;
  std::function<int()> serviceState_;
  std::int64_t deadlineNs_;
  AnsiString log_;
  bool logLooked_ = false;
  std::int32_t progressMB_ = 0;
};
