#include "app/BackgroundStep.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The global locale for the life of the object.
class GlobalLocale {
 public:
  explicit GlobalLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~GlobalLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

TEST(BackgroundStep, TheStepRunsInTheCLocaleWhateverTheProgramHas) {
  const GlobalLocale utf8("C.UTF-8");  // built into the C library
  ASSERT_TRUE(utf8.ok());
  std::string codeset, decimalPoint;
  BackgroundStep step([&] {
    codeset = nl_langinfo(CODESET);
    decimalPoint = std::localeconv()->decimal_point;
  });
  step.Wait();
  EXPECT_EQ(codeset, "ANSI_X3.4-1968");
  EXPECT_EQ(decimalPoint, ".");
  EXPECT_EQ(std::string(nl_langinfo(CODESET)), "UTF-8") << "the program's own locale is untouched";
}

TEST(BackgroundStep, WaitRethrowsWhatTheStepThrewOnce) {
  BackgroundStep step([] { throw std::runtime_error("units"); });
  try {
    step.Wait();
    FAIL() << "nothing was thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "units");
  }
  EXPECT_NO_THROW(step.Wait());
}

// The current size of the process's address space, in bytes.
rlim_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST(BackgroundStep, WithoutRoomForAThreadTheStepRunsOnTheCallingThread) {
  // In a child process whose address space has no room for another thread's stack.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{AddressSpace() + (1 << 20), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // Threads that hold the stacks the C library keeps for reuse, until no
    // thread more can be made; the child ends without ending them.
    auto* holders = new std::vector<std::thread>;
    for (;;) {
      try {
        holders->emplace_back([] { pause(); });
      } catch (const std::system_error&) {
        break;
      }
      if (holders->size() > 1000) _exit(3);
    }
    std::thread::id ranOn;
    bool rethrown = false;
    try {
      BackgroundStep step([&ranOn] {
        ranOn = std::this_thread::get_id();
        throw std::runtime_error("units");
      });
      step.Wait();
    } catch (const std::runtime_error&) {
      rethrown = true;
    }
    _exit(ranOn == std::this_thread::get_id() && rethrown ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: threads were made all the same, 1: the step did not run here";
}

TEST(BackgroundStep, TheEndOfTheScopeWaitsForTheStepAndThrowsNothing) {
  std::atomic<int> done = 0;
  {
    BackgroundStep finishes([&done] { ++done; });
    BackgroundStep fails([&done] {
      ++done;
      throw std::runtime_error("never waited for");
    });
  }
  EXPECT_EQ(done, 2);
}

}  // namespace
