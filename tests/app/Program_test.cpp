#include <gtest/gtest.h>

#include "platform/service/ServiceManager.h"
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

TEST(Program, AProgramFolderWithARussianNameIsRegisteredAsTheFileSystemNamesIt) {
  namespace svc = platform::service;
  testing_support::ProgramFolderFixture folder(true, "kolvar-программа");
  // The program registers the service in this test program's own registry.
  const auto run = testing_support::RunProgramUntilShown(folder.path(), 60000, svc::RegistryFolder());
  ASSERT_TRUE(run.shown) << run.output;
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig("Zemtar DB Server", config), 0u) << "the start-up check registered the service";
  EXPECT_EQ(config.commandLine, "\"" + folder.path() + "/DBServer/bin/mysqld\" \"Zemtar DB Server\"");
  EXPECT_EQ(svc::DeleteService("Zemtar DB Server"), 0u);
}

}  // namespace
