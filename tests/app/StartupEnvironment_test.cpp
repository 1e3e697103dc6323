// The threads of the start read nothing from the environment: this test
// program puts its own getenv in place of the C library's for every caller
// outside the C library (the program's code, the C++ library, Qt,
// fontconfig) and notes what threads other than the main one ask for.
#include "app/StartupEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "app/BackgroundStep.h"
#include "app/UnitsStartup.h"
#include "platform/ServerPorts.h"
#include "tests/support/NetworkFile.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

std::atomic<bool> watching{false};
const pid_t mainThread = getpid();  // set before main, on the main thread

// The names asked for off the main thread while watching; no allocation in here.
struct Asked {
  char name[64];
};
std::array<Asked, 64> asked;
std::atomic<std::size_t> askedCount{0};

char* Lookup(const char* name) {
  const std::size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || std::strchr(name, '=')) return nullptr;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, name, length) == 0 && (*e)[length] == '=') return *e + length + 1;
  return nullptr;
}

char* Watched(const char* name) {
  if (watching.load(std::memory_order_acquire) && gettid() != mainThread) {
    const std::size_t i = askedCount.fetch_add(1);
    if (i < asked.size()) std::strncpy(asked[i].name, name ? name : "", sizeof asked[i].name - 1);
  }
  return Lookup(name);
}

std::vector<std::string> AskedOffTheMainThread() {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < std::min(askedCount.load(), asked.size()); ++i) names.emplace_back(asked[i].name);
  return names;
}

// What the start-up's threads ask for while it lives.
class EnvironmentWatch {
 public:
  EnvironmentWatch() {
    askedCount = 0;
    watching.store(true, std::memory_order_release);
  }
  ~EnvironmentWatch() { watching.store(false, std::memory_order_release); }
};

}  // namespace

extern "C" char* getenv(const char* name) { return Watched(name); }
extern "C" char* secure_getenv(const char* name) { return Watched(name); }

namespace {

class StartupEnvironment : public testing::Test {
 protected:
  StartupEnvironment() {
    // The recognisers load network files as they are built.
    for (const char* name : testing_support::kNetworkFileNames)
      testing_support::WriteNetworkFile(folder / name, testing_support::SampleNetwork());
  }
  ~StartupEnvironment() override { platform::UnfixServerPortsForTesting(); }

  // The units' start-up on a thread of its own, as the program runs it.
  static std::vector<std::string> NamesTheUnitsThreadAsksFor() {
    {
      const EnvironmentWatch watch;
      BackgroundStep units(StartupUnits);
      units.Wait();
    }
    ShutdownUnits();
    return AskedOffTheMainThread();
  }

  testing_support::ProgramFolderFixture folder;
};

TEST_F(StartupEnvironment, TheWatchSeesWhatAThreadAsksFor) {
  platform::UnfixServerPortsForTesting();
  const std::vector<std::string> names = NamesTheUnitsThreadAsksFor();
  EXPECT_NE(std::find(names.begin(), names.end(), platform::kServicePortVariable), names.end())
      << "the connection defaults read the port on the thread";
}

TEST_F(StartupEnvironment, TheUnitsStartUpAsksForNothingOnceTheEnvironmentIsRead) {
  const int port = platform::ServicePort();
  ReadEnvironmentBeforeThreads();
  EXPECT_EQ(NamesTheUnitsThreadAsksFor(), std::vector<std::string>{});
  EXPECT_EQ(platform::ServicePort(), port);
}

}  // namespace
