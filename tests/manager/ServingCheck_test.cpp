// The checks around the service's start without a server: the cause the
// server's log gives, the target my.ini names, and how the wait for a serving
// server ends when none comes.
#include "manager/ServingCheck.h"

#include <gtest/gtest.h>

#include <filesystem>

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
  std::int64_t MonotonicNs() override { return nowNs; }
  void SleepMs(int ms) override {
    ++sleeps;
    nowNs += std::int64_t{ms} * 1000000;
  }
  std::int64_t nowNs = 0;
  int sleeps = 0;
};

const char* const kLog =
    "2026-12-16 22:17:26 0 [Note] mysqld: starting the server on /data/db, port 3307\r\n"
    "2026-12-16 22:17:26 0 [ERROR] InnoDB: preallocating 134217728 bytes for file /data/db/zemtar1.dat failed with "
    "error 28\r\n"
    "2026-12-16 22:17:26 0 [ERROR] Aborting\r\n";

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
}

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

TEST(ServingCheck, TheWaitEndsAtOnceWhenTheServiceStopsAndAtTheBoundWhenNothingServes) {
  ProgramFolderFixture folder;
  TempDir data;
  WriteFile(data / "mysqld.err", kLog);
  const int freePort = testing_support::ReserveLoopbackPort();  // nothing listens there
  const ServerTarget target{data.path(), freePort};
  struct Case {
    const char* what;
    int state;    // what GetServiceState keeps giving
    bool atOnce;  // ends without waiting
    AnsiString cause;
  };
  const AnsiString logged = "InnoDB: preallocating 134217728 bytes for file /data/db/zemtar1.dat failed with error 28";
  for (const Case& c :
       {Case{"stopped", svc::kStopped, true, "the server's service has stopped: " + logged},
        Case{"not installed", 1060, true, "the server's service has stopped: " + logged},
        Case{"start pending for good", svc::kStartPending, false, "the service did not start within 10 s: " + logged},
        Case{"running, nothing on its port", svc::kRunning, false,
             "no connection on port " + std::to_string(freePort)}}) {
    SleepingClock clock;
    platform::ScopedEnv scoped(clock);
    int waits = 0;
    const ServingResult result = WaitUntilServing(
        target, 10000, [&] { ++waits; }, [&] { return c.state; });
    EXPECT_FALSE(result.serving) << c.what;
    EXPECT_EQ(result.cause.rfind(c.cause, 0), 0u) << c.what << ": " << result.cause;
    EXPECT_EQ(clock.sleeps, waits) << c.what << ": the window repaints at every wait";
    if (c.atOnce) EXPECT_EQ(clock.sleeps, 0) << c.what;
    else EXPECT_GE(clock.nowNs, 10'000'000'000) << c.what << ": waits the whole bound";
    EXPECT_LE(clock.nowNs, 10'100'000'000) << c.what << ": and no longer";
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
  const ServingResult result = WaitUntilServing({data.path(), port}, 0, {}, [] { return int{svc::kRunning}; });
  EXPECT_FALSE(result.serving);
  EXPECT_EQ(result.cause.rfind("no connection on port " + std::to_string(port), 0), 0u) << result.cause;
}

}  // namespace
