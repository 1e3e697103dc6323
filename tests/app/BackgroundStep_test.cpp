#include "app/BackgroundStep.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <atomic>
#include <clocale>
#include <stdexcept>
#include <string>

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
