/*
 * Tests how a server start is followed through its error log and its service state. ScanErrLog
 * reads the log and reports the loading progress and whether the ready line has come.
 * GaugePosition turns megabytes into a gauge position, and DataFilesSize, FindErrLog and
 * SpaceAlreadyAllocated inspect the data folder. AllocationWatch combines these once per NextTick,
 * reading time and sleeping through platform::Env. ManualClock takes the place of that Env, so the
 * time bounds and the single wait of Wait can be checked without real waiting.
 */
#include "manager/AllocationWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "manager/ServingCheck.h"
#include "platform/Env.h"
#include "platform/service/ServiceReporter.h"
#include "tests/support/TempDir.h"

using testing_support::TempDir;
using testing_support::WriteFile;
namespace svc = platform::service;

namespace {

// The flag stays true until a ready line follows the first progress line. Progress is the last
// token of that first line, and it is 0 when the token is blank or not a number.
TEST(ScanErrLog, FollowsTheFirstProgressLineAndTheReadyLine) {
  struct Case {
    const char* what;
    const char* log;
    bool running;
    int progress;
  };
  const Case cases[] = {
      {"nothing yet", "", true, 0},
      {"server lines only", "2026-12-16 InnoDB: Initializing\n", true, 0},
      {"progress, not ready", "x\nInnoDB: Progress in MB: 100 200 300\n", true, 300},
      {"progress then ready",
       "InnoDB: Progress in MB: 1000\r\n2026 [Note] /usr/sbin/mariadbd: ready for connections.\r\n", false, 1000},
      {"ready before any progress line keeps waiting",
       "mariadbd: ready for connections.\nInnoDB: Progress in MB: 256\n", true, 256},
      {"progress line ending in a blank", "InnoDB: Progress in MB: 100 \nready for connections\n", false, 0},
      {"last token not a number", "InnoDB: Progress in MB: 100 200MB\nready for connections\n", false, 0},
      {"only the first progress line counts",
       "InnoDB: Progress in MB: 2047\nInnoDB: Progress in MB: 4095\nready for connections\n", false, 2047},
      {"prefix must begin the line", " InnoDB: Progress in MB: 5\nready for connections\n", true, 0},
      {"no line end at the end", "InnoDB: Progress in MB: 64", true, 64},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string log = dir / "host.err";
    WriteFile(log, c.log);
    // The value starts at -1, so the cases that expect 0 show that the scan writes the figure even
    // when the log has no progress line.
    std::int32_t progress = -1;
    EXPECT_EQ(ScanErrLog(log, progress), c.running) << c.what;
    EXPECT_EQ(progress, c.progress) << c.what;
  }
}

TEST(ScanErrLog, AMissingLogEndsTheScanAndLeavesTheFigure) {
  TempDir dir;
  std::int32_t progress = 77;
  // A log that cannot be opened stops the watching and leaves the caller's figure untouched.
  EXPECT_FALSE(ScanErrLog(dir / "none.err", progress));
  EXPECT_EQ(progress, 77);
}

TEST(ScanErrLog, ReadsALongLineInPiecesOf4095Characters) {
  TempDir dir;
  const std::string log = dir / "host.err";
  // The piece after the first 4095 characters begins with the prefix: it
  // counts as a line of its own.
  WriteFile(log, std::string(4095, 'x') + "InnoDB: Progress in MB: 42\nready for connections\n");
  // The split falls right after the 4095 'x' characters, so the prefix begins a piece and is read
  // as the first progress line.
  std::int32_t progress = 0;
  EXPECT_FALSE(ScanErrLog(log, progress));
  EXPECT_EQ(progress, 42);
}

TEST(AllocationWatch, GaugeDataFilesAndLogLookup) {
  // Each position is pos * width / size, rounded. 512 * 492 / 1024 = 246, and 1 * 492 / 984 = 0.5,
  // which rounds up to 1.
  EXPECT_EQ(GaugePosition(0, 1024, 492), 0);
  EXPECT_EQ(GaugePosition(512, 1024, 492), 246);
  EXPECT_EQ(GaugePosition(1, 984, 492), 1);  // 0.5 rounds up
  EXPECT_EQ(GaugePosition(1024, 1024, 492), 492);
  // A size of zero gives the full width instead of dividing by zero.
  EXPECT_EQ(GaugePosition(10, 0, 492), 492);  // no size: nothing to divide by

  TempDir dir;
  WriteFile(dir / "zemtar1.dat", std::string(3000, 'a'));
  WriteFile(dir / "zemtar2.dat", std::string(500, 'a'));
  // Data files are summed from number 1 while the numbers run without a gap. Here 3000 + 500 =
  // 3500, and zemtar4 is skipped because zemtar3 is missing.
  WriteFile(dir / "zemtar4.dat", std::string(9999, 'a'));  // after a gap: not counted
  EXPECT_EQ(DataFilesSize(dir.path()), 3500);
  EXPECT_EQ(FindErrLog(dir.path()), "");
  WriteFile(dir / "myhost.err", "");
  EXPECT_EQ(FindErrLog(dir.path()), dir / "myhost.err");
}

// A clock that moves only when the test moves it; sleeps are noted, not slept.
class ManualClock : public platform::Env {
 public:
  // The watch sees only this value, which the test moves by hand.
  std::int64_t MonotonicNs() override { return nowNs; }
  // Each requested sleep is recorded here instead of being slept.
  void SleepMs(int ms) override { sleeps.push_back(ms); }
  std::int64_t nowNs = 1000;
  std::vector<int> sleeps;
};

// A service that answers `code`: a state, or past the states the error of
// the query.
ServiceQuery Answering(int code, std::uint32_t checkPoint = 1) {
  // A code above kPaused is returned as the query's error; any other code is written into the
  // status with the given check point.
  return [=](svc::ServiceStatus& status) -> std::uint32_t {
    if (code > static_cast<int>(svc::kPaused)) return static_cast<std::uint32_t>(code);
    status.state = static_cast<std::uint32_t>(code);
    status.checkPoint = checkPoint;
    return 0;
  };
}

// The gauge width, so the expected positions are x * 492 / size.
constexpr int kGauge = 492;
const char* const kReady = "2026 [Note] /usr/sbin/mariadbd: ready for connections.\n";

TEST(AllocationWatchTicks, EachTickReadsTheLogAndTheServiceState) {
  using State = AllocationWatch::State;
  struct Case {
    const char* what;
    const char* log;  // null: no ".err" file in the folder
    int serviceState;
    State state;
    int gauge;
  };
  const std::string progress300 = "InnoDB: Progress in MB: 300\n";
  // With a 300 MB size, 100 MB gives 100 * 492 / 300 = 164. A ready line at or past the size, or
  // within its hundred (350), counts as Allocated; at 200 MB it is Failed.
  const Case cases[] = {
      {"no log to follow", nullptr, 2, State::NoLog, -1},
      {"running while the service starts", "InnoDB: Progress in MB: 100\n", 2, State::Running, 164},
      {"running while the service runs", "InnoDB: Progress in MB: 100\n", 4, State::Running, 164},
      {"the service stopped", "InnoDB: Progress in MB: 100\n", 1, State::Failed, 164},
      {"the service is not installed", "", 1060, State::Failed, 0},
      {"ready at the full size", "InnoDB: Progress in MB: 300\nx: ready for connections.\n", 2, State::Allocated, -1},
      {"ready in the same hundred", "InnoDB: Progress in MB: 350\nx: ready for connections.\n", 1, State::Allocated,
       -1},
      {"ready short of the size", "InnoDB: Progress in MB: 200\nx: ready for connections.\n", 4, State::Failed, -1},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    platform::ScopedEnv scoped(clock);
    TempDir dir;
    if (c.log) WriteFile(dir / "host.err", c.log);
    // The size is 300 MB and the gauge width is 492; the service answers with the case's fixed
    // state.
    AllocationWatch watch(dir.path(), 300, kGauge, Answering(c.serviceState));
    const AllocationWatch::Tick tick = watch.NextTick();
    EXPECT_EQ(tick.state, c.state) << c.what;
    EXPECT_EQ(tick.gauge, c.gauge) << c.what;
    // NextTick never waits; only Wait sleeps.
    EXPECT_TRUE(clock.sleeps.empty()) << c.what << ": a tick does not wait";
  }
}

TEST(AllocationWatchTicks, FollowsTheLogUntilTheServerIsReadyAndWaitsATickBetween) {
  ManualClock clock;
  platform::ScopedEnv scoped(clock);
  TempDir dir;
  const std::string log = dir / "host.err";
  WriteFile(log, "InnoDB: Initializing\n");
  // The size is 1024 MB, so 512 MB of progress puts the gauge at the midpoint, 246.
  AllocationWatch watch(dir.path(), 1024, kGauge, Answering(2));
  EXPECT_EQ(watch.NextTick().gauge, 0);
  WriteFile(log, "InnoDB: Progress in MB: 512\n");
  EXPECT_EQ(watch.NextTick().gauge, 246);
  WriteFile(log, std::string("InnoDB: Progress in MB: 1024\n") + kReady);
  const AllocationWatch::Tick last = watch.NextTick();
  EXPECT_EQ(last.state, AllocationWatch::State::Allocated);
  watch.Wait();
  // Wait sleeps exactly one tick, through the Env.
  EXPECT_EQ(clock.sleeps, std::vector<int>{AllocationWatch::kTickMs});
}

TEST(AllocationWatchTicks, TheLogIsLookedForOnceAndALostLogDecidesByTheLastFigure) {
  ManualClock clock;
  platform::ScopedEnv scoped(clock);
  TempDir dir;
  // No log exists at the first tick, and that result is kept, so a log written later is never
  // followed.
  AllocationWatch late(dir.path(), 300, kGauge, Answering(2));
  EXPECT_EQ(late.NextTick().state, AllocationWatch::State::NoLog);
  WriteFile(dir / "host.err", "InnoDB: Progress in MB: 300\n");
  EXPECT_EQ(late.NextTick().state, AllocationWatch::State::NoLog) << "a log that appears later is not followed";

  // Once the log is gone, the last figure it gave decides: 300 MB reaches the 300 MB size, so the
  // state is Allocated.
  AllocationWatch lost(dir.path(), 300, kGauge, Answering(4));
  EXPECT_EQ(lost.NextTick().state, AllocationWatch::State::Running);
  std::filesystem::remove(dir / "host.err");
  EXPECT_EQ(lost.NextTick().state, AllocationWatch::State::Allocated) << "300 MB were seen before the log went";
}

// The watch waits as long as the service's check point moves, whatever the
// start takes, and ends once it stands for the stall bound or the start has
// taken an hour; past start pending the log has the serving bound to say
// that the server is ready.
TEST(AllocationWatchTicks, FollowsTheStartAsLongAsItsCheckPointMoves) {
  using State = AllocationWatch::State;
  constexpr std::int64_t kS = 1'000'000'000;
  // The tick length in nanoseconds, by which the loop below moves the clock before each tick.
  constexpr std::int64_t kTickNs = std::int64_t{AllocationWatch::kTickMs} * 1000000;
  struct Answer {
    std::uint32_t state = svc::kStartPending;
    std::uint32_t checkPoint = 0;
  };
  // The check point grows by one each second, so every tick sees it move.
  const auto moving = [](std::int64_t t) { return Answer{svc::kStartPending, std::uint32_t(t / kS) + 1}; };
  const Answer running{svc::kRunning};
  struct Case {
    const char* what;
    std::function<Answer(std::int64_t)> service;  // its answer at a time after the start
    std::int64_t readyNs;                         // when the log says that the server is ready; -1: never
    State state;
    std::int64_t endsNs;  // at least this long, and at most a tick more
    AnsiString cause;     // the failure's cause
  };
  // Bounds: 60 s with a standing check point, 60 min in all, 10 s after start pending for the
  // ready line or for the service to run. A 40 s pause stays under the stall bound, while moving
  // 20 s and then standing fails at 20 + 60 = 80 s.
  const std::vector<Case> cases = {
      {"a start that moves for 40 min, then ready", [&](std::int64_t t) { return t < 2400 * kS ? moving(t) : running; },
       2400 * kS, State::Allocated, 2400 * kS, ""},
      {"paused 40 s, then moving on and ready",
       [&](std::int64_t t) {
         return t < 40 * kS ? Answer{svc::kStartPending, 1} : t < 100 * kS ? moving(t) : running;
       },
       100 * kS, State::Allocated, 100 * kS, ""},
      {"standing from the start",
       [](std::int64_t) {
         return Answer{svc::kStartPending, 3};
       },
       -1, State::Failed, 60 * kS,
       "the server has made no progress in its start for 60 s (its program's check point stood)"},
      {"moving for 20 s, then standing",
       [&](std::int64_t t) {
         return t < 20 * kS ? moving(t) : Answer{svc::kStartPending, 21};
       },
       -1, State::Failed, 80 * kS,
       "the server has made no progress in its start for 60 s (its program's check point stood)"},
      {"moving for good", moving, -1, State::Failed, 3600 * kS, "the server did not start within 60 min"},
      {"running, the log never says ready", [&](std::int64_t) { return running; }, -1, State::Failed, 10 * kS,
       "the server's log did not say it was ready within 10 s"},
      {"stopping", [](std::int64_t) { return Answer{svc::kStopPending}; }, -1, State::Failed, 10 * kS,
       "the service did not run within 10 s"},
  };
  for (const Case& c : cases) {
    ManualClock clock;
    platform::ScopedEnv scoped(clock);
    TempDir dir;
    const std::string log = dir / "host.err";
    // The log shows 10 MB of the 100 MB size and no ready line, so only the service's answers and
    // the time bounds can end the watch.
    WriteFile(log, "InnoDB: Progress in MB: 10\n");
    const std::int64_t startNs = clock.nowNs;
    // The service answers from the elapsed time on the manual clock.
    AllocationWatch watch(dir.path(), 100, kGauge, [&](svc::ServiceStatus& status) {
      const Answer a = c.service(clock.nowNs - startNs);
      status.state = a.state;
      status.checkPoint = a.checkPoint;
      return std::uint32_t{0};
    });
    AllocationWatch::Tick tick;
    // The two-hour cap ends the loop even if the watch never decides.
    while (tick.state == State::Running && clock.nowNs - startNs <= 2 * 3600 * kS) {
      clock.nowNs += kTickNs;
      if (c.readyNs >= 0 && clock.nowNs - startNs >= c.readyNs)
        WriteFile(log, std::string("InnoDB: Progress in MB: 100\n") + kReady);
      tick = watch.NextTick();
    }
    EXPECT_EQ(tick.state, c.state) << c.what;
    EXPECT_GE(clock.nowNs - startNs, c.endsNs) << c.what;
    // The watch must decide within one tick of the expected bound.
    EXPECT_LE(clock.nowNs - startNs, c.endsNs + kTickNs) << c.what << ": and no longer";
    if (c.state == State::Failed) {
      EXPECT_EQ(watch.FailureCause(), c.cause) << c.what;
    }
  }
}

TEST(SpaceAlreadyAllocated, NeedsTheSystemTablesAndTheWholeReservedSize) {
  TempDir dir;
  // Even a reserved size of 0 needs the system tables folder and the first data file.
  EXPECT_FALSE(SpaceAlreadyAllocated(dir.path(), 0)) << "empty folder";
  std::filesystem::create_directory(dir / "mysql");
  EXPECT_FALSE(SpaceAlreadyAllocated(dir.path(), 0)) << "no first data file";
  WriteFile(dir / "zemtar1.dat", "");
  std::filesystem::resize_file(dir / "zemtar1.dat", 2 * 1048576);
  WriteFile(dir / "zemtar2.dat", "");
  std::filesystem::resize_file(dir / "zemtar2.dat", 1048576);
  // The data files total 2 MB + 1 MB = 3 MB, which meets 3 but not 4.
  EXPECT_TRUE(SpaceAlreadyAllocated(dir.path(), 3));
  EXPECT_FALSE(SpaceAlreadyAllocated(dir.path(), 4));
  std::filesystem::remove(dir / "mysql");
  // With the data files still whole, losing the mysql folder alone makes the check fail.
  EXPECT_FALSE(SpaceAlreadyAllocated(dir.path(), 3)) << "no system tables";
}

}  // namespace
