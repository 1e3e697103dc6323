// The waiting forms of StartServiceByName and StopServiceByName against the
// real layer; the sleeps are recorded (and pass quickly) through the Env.
#include "manager/ServiceWait.h"

#include <filesystem>
#include <functional>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceStop.h"
#include "manager/Zemtar_misc.h"
#include "tests/service/ServiceFixture.h"

namespace {

using service_testing::RecordingEnv;
using service_testing::ServiceTest;

const std::string kName = "Waited Service";

class ServiceWait : public ServiceTest {
 protected:
  RecordingEnv env;
  platform::ScopedEnv scoped{env};
};

TEST_F(ServiceWait, StartAndStopEndOnTheTargetSleepingAPartOfTheWaitHint) {
  struct Case {
    int waitHint;
    int sleepMs;
  };
  // Long enough in real time that a dozen polls of 10 s stay within the bound.
  env.realSleepMs = 40;
  for (const Case& c : {Case{30000, 3000}, Case{0, 1000}, Case{200000, 10000}, Case{12345, 1234}}) {
    Install(kName, "--start-delay-ms=160 --stop-delay-ms=160 --wait-hint=" + std::to_string(c.waitHint));
    env.sleeps.clear();
    EXPECT_TRUE(StartServiceByName(kName, true)) << c.waitHint;
    EXPECT_EQ(GetServiceState(kName), 4);
    ASSERT_FALSE(env.sleeps.empty());
    EXPECT_EQ(env.sleeps.back(), c.sleepMs) << c.waitHint;

    env.sleeps.clear();
    EXPECT_TRUE(StopServiceByName(kName, true)) << c.waitHint;
    EXPECT_EQ(GetServiceState(kName), 1);
    ASSERT_FALSE(env.sleeps.empty());
    EXPECT_EQ(env.sleeps.back(), c.sleepMs) << c.waitHint;
    ASSERT_TRUE(DeleteServiceByName(kName));
  }
}

TEST_F(ServiceWait, EndsWithFalseWhenTheCheckPointFalls) {
  Install(kName, "--falling-check-point --start-delay-ms=100");
  EXPECT_FALSE(StartServiceByName(kName, true));
  EXPECT_EQ(GetServiceState(kName), 2);  // still pending: the wait gave up early
  EXPECT_LT(env.sleeps.size(), 50u);
}

TEST_F(ServiceWait, EndsWithFalseWhenTheServiceSettlesInAnotherState) {
  // A program that ends at once: stopped again without ever running.
  platform::service::ServiceConfig config;
  config.commandLine = "/bin/true";
  ASSERT_EQ(platform::service::CreateService(kName, config), 0u);
  EXPECT_FALSE(StartServiceByName(kName, true));
  EXPECT_LT(env.sleeps.size(), 50u);  // not by the bound
  EXPECT_EQ(GetServiceState(kName), 1);

  // A service that reports paused instead of running.
  ASSERT_TRUE(DeleteServiceByName(kName));
  Install(kName, "--start-delay-ms=0 --report=7");
  EXPECT_FALSE(StartServiceByName(kName, true));
  EXPECT_EQ(GetServiceState(kName), 7);
}

TEST_F(ServiceWait, EndsWithFalseWhenAQueryFails) {
  Install(kName, "--never-run");
  const std::string moved = registryFolder() + "-moved";
  env.onSleep = [&] {
    std::error_code ec;
    std::filesystem::rename(registryFolder(), moved, ec);
  };
  EXPECT_FALSE(StartServiceByName(kName, true));
  EXPECT_EQ(env.sleeps.size(), 1u);
  std::filesystem::rename(moved, registryFolder());
  EXPECT_EQ(GetServiceState(kName), 2);
}

// The time that `wait` took on the waits' clock, which also runs while the
// waits query the service (a query takes a while on a loaded machine).
std::int64_t WaitedMs(platform::Env& env, const std::function<void()>& wait) {
  const std::int64_t before = env.MonotonicNs();
  wait();
  return (env.MonotonicNs() - before) / 1000000;
}

TEST_F(ServiceWait, EndsWithFalseAfterItsBound) {
  Install(kName, "--never-run --wait-hint=0");
  env.realSleepMs = 1;
  const std::int64_t waited = WaitedMs(env, [] { EXPECT_FALSE(StartServiceByName(kName, true)); });
  EXPECT_EQ(GetServiceState(kName), 2);
  EXPECT_GE(waited, kServiceWaitBoundMs);
  int slept = 0;
  for (int ms : env.sleeps) slept += ms;
  EXPECT_LE(slept, kServiceWaitBoundMs + 10000);
}

TEST_F(ServiceWait, AStopThatNeverEndsIsBoundedToo) {
  Install(kName, "--start-delay-ms=0 --stop-delay-ms=600000");
  ASSERT_TRUE(StartServiceByName(kName, true));
  env.sleeps.clear();
  env.realSleepMs = 1;
  const std::int64_t waited = WaitedMs(env, [] { EXPECT_FALSE(StopServiceByName(kName, true)); });
  EXPECT_EQ(GetServiceState(kName), 3);
  EXPECT_GE(waited, kServiceWaitBoundMs);
  int slept = 0;
  for (int ms : env.sleeps) slept += ms;
  EXPECT_LE(slept, kServiceWaitBoundMs + 10000);
}

}  // namespace

// The bounded stop from each state the service can be in: it reads stopped at
// the end, and is ended by force only when its stop did not end within the
// bound. Until the bound the waits' clock runs on quickly; after it, the
// forced end is awaited in real time.
TEST_F(ServiceWait, ABoundedStopEndsTheServiceFromEveryStateAndForcesOnlyAStopThatDoesNotEnd) {
  struct Case {
    const char* what;
    const char* options;
    bool awaitRunning;
    bool forced;
  };
  for (const Case& c : {Case{"running", "--start-delay-ms=0 --stop-delay-ms=100", true, false},
                        Case{"start pending", "--never-run --stop-delay-ms=100", false, false},
                        Case{"running, its stop never ends", "--start-delay-ms=0 --stop-delay-ms=600000", true, true},
                        Case{"start pending, its stop never ends", "--never-run --stop-delay-ms=600000", false, true}}) {
    Install(kName, c.options);
    ASSERT_TRUE(StartServiceByName(kName, c.awaitRunning)) << c.what;
    EXPECT_EQ(GetServiceState(kName), c.awaitRunning ? 4 : 2) << c.what;
    const std::int64_t startNs = env.MonotonicNs();
    env.realSleepMs = 1;
    env.onSleep = [&] {
      if (env.MonotonicNs() - startNs >= std::int64_t{kServiceStopBoundMs} * 1000000) env.realSleepMs = 1000;
    };

    const ServiceStopResult stop = StopServiceWithin(kName);

    env.onSleep = nullptr;
    EXPECT_TRUE(stop.stopped) << c.what << ": " << stop.cause;
    EXPECT_EQ(stop.forced, c.forced) << c.what;
    EXPECT_EQ(stop.refusal, 0u) << c.what;
    EXPECT_EQ(GetServiceState(kName), 1) << c.what;
    ASSERT_TRUE(DeleteServiceByName(kName));
  }
  EXPECT_TRUE(StopServiceWithin(kName).stopped) << "nothing runs where nothing is installed";
}
