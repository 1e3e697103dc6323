// The checks around the service's start without a server: the cause the
// server's log gives, the target my.ini names, and how the wait for a serving
// server ends when none comes.
#include "manager/ServingCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/Env.h"
#include "platform/service/ServiceReporter.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TempDir.h"

using testing_support::ProgramFolderFixture;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace svc = platform::service;

namespace {

// A clock that runs only while the caller sleeps.
class SleepingClock : public platform::Env {
 public:
  // Time moves only when SleepMs is called, so a wait loop under test sees a frozen clock between
  // sleeps and its bounds can be checked without real waiting.
  std::int64_t MonotonicNs() override { return nowNs; }
  // Each sleep is counted and adds its milliseconds as nanoseconds: SleepMs(250) moves nowNs on by
  // 250000000, so bounds of minutes or an hour pass at once.
  void SleepMs(int ms) override {
    ++sleeps;
    nowNs += std::int64_t{ms} * 1000000;
  }
  std::int64_t nowNs = 0;
  int sleeps = 0;
};

// The log has two ERROR lines; the expected cause is the text after "[ERROR] " of the first one,
// never the closing "Aborting".
const char* const kLog =
    "2026-12-16 22:17:26 0 [Note] mysqld: starting the server on /data/db, port 3307\r\n"
    "2026-12-16 22:17:26 0 [ERROR] InnoDB: preallocating 134217728 bytes for file /data/db/zemtar1.dat failed with "
    "error 28\r\n"
    "2026-12-16 22:17:26 0 [ERROR] Aborting\r\n";

// A missing mysqld.err and a log without ERROR lines both give an empty error;
// AllocationFailureCause then falls back to its fixed sentence, and once an ERROR line exists it
// returns that error unchanged.
TEST(ServingCheck, TheCauseIsTheFirstErrorOfTheServersLog) {
  TempDir dir;
  EXPECT_EQ(ServerLogError(dir.path()), "") << "no log";
  WriteFile(dir / "mysqld.err", "2026-12-16 0 [Note] ready for connections.\n");
  EXPECT_EQ(ServerLogError(dir.path()), "");
  EXPECT_EQ(AllocationFailureCause(dir.path()),
            "the server stopped, fell short or took too long; its log names no error");
  WriteFile(dir / "mysqld.err", kLog);
  EXPECT_EQ(ServerLogError(dir.path()),
            "InnoDB: preallocating 134217728 bytes for file /data/db/zemtar1.dat failed with error 28");
  EXPECT_EQ(AllocationFailureCause(dir.path()), ServerLogError(dir.path()));
}

// ConfiguredServerTarget reads DBServer/my.ini inside the fixture's program folder and gives a
// target only when both a nonzero port and a datadir are found; the folder comes back in code page
// 1251 without its closing slash.
TEST(ServingCheck, TheTargetIsWhatMyIniNames) {
  ProgramFolderFixture folder;
  std::filesystem::create_directories(folder / "DBServer");
  EXPECT_FALSE(ConfiguredServerTarget()) << "no my.ini";
  WriteFile(folder / "DBServer/my.ini", "[mysqld]\r\nport=3399\r\ndatadir=\"/data/Базы/db/\"\r\n");
  const auto target = ConfiguredServerTarget();
  ASSERT_TRUE(target);
  EXPECT_EQ(target->dataFolder, Cp("/data/Базы/db")) << "in code page 1251, without the closing slash";
  EXPECT_EQ(target->port, 3399);
  WriteFile(folder / "DBServer/my.ini", "[mysqld]\r\nport=0\r\ndatadir=\"/data/db/\"\r\n");
  EXPECT_FALSE(ConfiguredServerTarget()) << "no port";
  WriteFile(folder / "DBServer/my.ini", "[mysqld]\r\nport=3307\r\n");
  EXPECT_FALSE(ConfiguredServerTarget()) << "no data folder";
  // As the server reads it: its other groups too, and the last value.
  WriteFile(folder / "DBServer/my.ini",
            "[mysqld]\r\nport=3399\r\ndatadir=\"/data/db/\"\r\n[mariadb]\r\ndatadir=/data/other # hand-edited\r\n");
  // The later datadir of the [mariadb] group wins over the one in [mysqld], and the trailing "#
  // hand-edited" is not part of the value.
  ASSERT_TRUE(ConfiguredServerTarget());
  EXPECT_EQ(ConfiguredServerTarget()->dataFolder, "/data/other");
}

// Folders are compared as folders on disk: a symlink to db1 counts as db1 and gives no cause,
// while another folder gives the full sentence naming both.
TEST(ServingCheck, AnotherFolderThanTheActivatedOneIsNamedAsTheCause) {
  TempDir dir;
  std::filesystem::create_directories(dir / "db1");
  std::filesystem::create_directories(dir / "db2");
  std::filesystem::create_directory_symlink(dir / "db1", dir / "link");
  const ServerTarget target{dir / "db1", 3399};
  EXPECT_EQ(OtherFolderCause(target, dir / "db1"), "");
  EXPECT_EQ(OtherFolderCause(target, dir / "link"), "") << "the same folder on disk";
  EXPECT_EQ(OtherFolderCause(target, dir / "db2"), "DBServer/my.ini gives the server the data folder \"" + dir / "db1" +
                                                       "\" (the last datadir of the groups the server reads), not \"" +
                                                       dir / "db2" + "\": the server is not started");
  // A folder that does not exist never matches, so it also yields a cause.
  EXPECT_NE(OtherFolderCause(target, dir / "missing"), "");
}

// Only a directory named mysql counts; a plain file of that name, or a data folder that is
// missing, does not.
TEST(ServingCheck, HoldsSystemTablesOnlyWithTheFolderMysql) {
  TempDir dir;
  EXPECT_FALSE(HoldsSystemTables(dir.path()));
  WriteFile(dir / "mysql", "a file of that name");
  EXPECT_FALSE(HoldsSystemTables(dir.path()));
  std::filesystem::remove(dir / "mysql");
  std::filesystem::create_directory(dir / "mysql");
  EXPECT_TRUE(HoldsSystemTables(dir.path()));
  EXPECT_FALSE(HoldsSystemTables(dir / "missing"));
}

// Each case scripts the service's answers as a function of the sleeping clock, so the test checks
// both the cause the wait ends with and the simulated time it took.
TEST(ServingCheck, TheWaitFollowsAStartAsLongAsItsProgramReportsItAndEndsWhenNothingServes) {
  ProgramFolderFixture folder;
  TempDir data;
  WriteFile(data / "mysqld.err", kLog);
  const int freePort = testing_support::ReserveLoopbackPort();  // nothing listens there
  const ServerTarget target{data.path(), freePort};
  constexpr std::int64_t kS = 1'000'000'000;
  // What the service layer answers at a moment of the clock.
  struct Answer {
    std::uint32_t error = 0;
    std::uint32_t state = 0;
    std::uint32_t checkPoint = 0;
  };
  // The check point is the elapsed whole seconds plus one, so it changes every second: at 2.5 s it
  // is 3, at 3.1 s it is 4, and a stall is never seen.
  const auto ticking = [](std::int64_t nowNs) { return Answer{0, svc::kStartPending, std::uint32_t(nowNs / kS) + 1}; };
  struct Case {
    const char* what;
    std::function<Answer(std::int64_t)> service;
    std::int64_t endsAfterNs;  // at least this long, and at most 100 ms more
    AnsiString cause;
  };
  const AnsiString logged = "InnoDB: preallocating 134217728 bytes for file /data/db/zemtar1.dat failed with error 28";
  const AnsiString noConnection = "no connection on port " + std::to_string(freePort);
  const std::vector<Case> cases = {
      {"stopped",
       [](std::int64_t) {
         return Answer{0, svc::kStopped};
       },
       0, "the server's service has stopped: " + logged},
      {"not installed", [](std::int64_t) { return Answer{1060}; }, 0,
       "the service layer refused the query of the service's state (error 1060): " + logged},
      {"a refused registry", [](std::int64_t) { return Answer{1065}; }, 0,
       "the service layer refused the query of the service's state (error 1065): " + logged},
      {"starting, its check point standing",
       [](std::int64_t) {
         // The check point stands at 3, so the stall bound ends the wait long before the overall
         // start bound.
         return Answer{0, svc::kStartPending, 3};
       },
       kStartStallBoundMs * 1000000ll,
       "the server has made no progress in its start for 60 s (its program's check point stood): " + logged},
      {"starting for good, its check point moving", ticking, kServerStartBoundMs * 1000000ll,
       "the server did not start within 60 min: " + logged},
      {"running, nothing on its port",
       [](std::int64_t) {
         // Running with no listener on the port ends after the 10 s bound passed to
         // WaitUntilServing, with the connection cause rather than the log's error.
         return Answer{0, svc::kRunning};
       },
       10 * kS, noConnection},
      {"starting for 40 s, then running with nothing on its port",
       [&](std::int64_t nowNs) {
         // The 10 s run bound counts from the moment the service turns running at 40 s, so this
         // case ends near 50 s rather than 10 s.
         return nowNs < 40 * kS ? ticking(nowNs) : Answer{0, svc::kRunning};
       },
       50 * kS, noConnection},
      {"stopping",
       [](std::int64_t) {
         return Answer{0, svc::kStopPending};
       },
       10 * kS, "the service did not run within 10 s: " + logged},
      {"starting for 40 s, then stopped",
       [&](std::int64_t nowNs) {
         // A stop seen after 40 s of progress ends the wait at the first query that reports it,
         // with no further bound to wait out.
         return nowNs < 40 * kS ? ticking(nowNs) : Answer{0, svc::kStopped};
       },
       40 * kS, "the server's service has stopped: " + logged},
  };
  // Each case gets a fresh clock at zero, installed for WaitUntilServing through ScopedEnv and
  // removed again when the case ends.
  for (const Case& c : cases) {
    SleepingClock clock;
    platform::ScopedEnv scoped(clock);
    int waits = 0;
    // The third argument runs at each wait, the fourth stands for the service-state query: it
    // fills state and checkPoint from the script and returns the scripted error code.
    const ServingResult result = WaitUntilServing(
        target, 10000, [&] { ++waits; },
        [&](svc::ServiceStatus& status) {
          const Answer a = c.service(clock.nowNs);
          status.state = a.state;
          status.checkPoint = a.checkPoint;
          return a.error;
        });
    EXPECT_FALSE(result.serving) << c.what;
    EXPECT_EQ(result.cause.rfind(c.cause, 0), 0u) << c.what << ": " << result.cause;
    // Calling the script at time zero gives the case's error code; only the cases that answer 1060
    // or 1065 expect a nonzero queryRefusal.
    EXPECT_EQ(result.queryRefusal, c.service(0).error) << c.what << ": only an error ends it as a refusal";
    EXPECT_EQ(clock.sleeps, waits) << c.what << ": the window repaints at every wait";
    EXPECT_GE(clock.nowNs, c.endsAfterNs) << c.what;
    // The end may overshoot the bound by at most 100 ms, the size of the last sleep step allowed
    // here.
    EXPECT_LE(clock.nowNs, c.endsAfterNs + 100'000'000) << c.what << ": and no longer";
  }
}

TEST(ServingCheck, AServerThatNeverAnswersDoesNotHoldTheWaitPastItsBound) {
  // Something takes the connection and never greets: each attempt has its
  // own time limit.
  ProgramFolderFixture folder;
  TempDir data;
  const int port = testing_support::ReserveLoopbackPort();
  testing_support::PortHolder silent(port);
  ASSERT_TRUE(silent.listening());
  // The service always reports running and the run bound is 0 with no wait callback, so the real
  // clock and the limit of each connection attempt are all that end this wait.
  const ServingResult result = WaitUntilServing({data.path(), port}, 0, {}, [](svc::ServiceStatus& status) {
    status.state = svc::kRunning;
    return std::uint32_t{0};
  });
  EXPECT_FALSE(result.serving);
  EXPECT_EQ(result.cause.rfind("no connection on port " + std::to_string(port), 0), 0u) << result.cause;
}

}  // namespace
