#pragma once

#include <cstdint>
#include <string>

#include "manager/ServiceStartWatch.h"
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

// True when the folder holds "mysql" and its first data file, the data files
// have at least the reserved size and no first start left them unfinished:
// there is nothing to watch.
bool SpaceAlreadyAllocated(const AnsiString& folder, std::int32_t sizeMB);

// One watch over a database folder (a full path) whose server is starting:
// the window waits, repaints and calls Tick until a tick is no longer Running,
// and shows what each tick gives. The server takes as long as it makes
// progress (ServiceStartWatch, from construction); once its service is past
// start pending its log has kServingBoundMs to say it is ready.
class AllocationWatch {
 public:
  // The pause between two ticks, and after a success before the watch ends.
  static constexpr int kTickMs = 500;

  enum class State {
    Running,    // the log still shows the allocation running
    Allocated,  // the server is ready and the progress reached the size
    Failed,     // the server stopped, went, made no progress, took too long or fell short
    NoLog,      // the folder holds no ".err" log to follow
  };
  struct Tick {
    State state = State::Running;
    int gauge = -1;  // the gauge's new position, -1 when it stays
  };

  // `query` asks the service layer about the server's service (tests give
  // their own).
  AllocationWatch(const AnsiString& folder, std::int32_t sizeMB, int gaugeMaximum, ServiceQuery query = {});

  // Sleeps kTickMs.
  void Wait();
  // Finds the log at the first tick, reads it, and follows the service while
  // the allocation runs.
  Tick NextTick();
  // Why the watch failed, for the error log.
  AnsiString FailureCause() const;

 private:
  AnsiString folder_;
  std::int32_t sizeMB_;
  int gaugeMaximum_;
  ServiceStartWatch service_;
  AnsiString cause_;  // why the service's wait ended; empty when the log decided
  AnsiString log_;
  bool logLooked_ = false;
  std::int32_t progressMB_ = 0;
};
