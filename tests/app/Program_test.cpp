#include <gtest/gtest.h>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Program, StartsAndShowsItsMainWindowWithoutNetworkFiles) {
  testing_support::ProgramFolderFixture folder(true);
  ASSERT_FALSE(testing_support::Exists(folder / "Divine0DL.Dlp"));
  const auto run = testing_support::RunProgramUntilShown(folder.path());
  ASSERT_TRUE(run.shown) << "the main window was not shown; the program wrote:\n" << run.output;
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0) << "the exit sequence ran to its end";
  ASSERT_EQ(run.windows.size(), 1u) << "only the main window is shown";
  EXPECT_EQ(run.windows[0].substr(0, run.windows[0].find('\t')), "fmMain");
}

}  // namespace
