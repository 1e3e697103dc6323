/*
 * Runs the built program from a prepared program folder through RunProgramUntilShown and checks
 * what each run reports: whether a window or box appeared, how the process ended, the windows it
 * listed and its output. One run starts normally, one uses a build whose unit start-up fails for
 * the unit named in an environment variable, and one runs in a folder with a Cyrillic name, then
 * queries and deletes the service it registered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

TEST(Program, StartsAndShowsItsMainWindowWithoutNetworkFiles) {
  testing_support::ProgramFolderFixture folder(true);
  // The start must not depend on this file, so its absence is checked rather than assumed.
  ASSERT_FALSE(testing_support::Exists(folder / "Divine0DL.Dlp"));
  const auto run = testing_support::RunProgramUntilShown(folder.path());
  ASSERT_TRUE(run.shown) << "the main window was not shown; the program wrote:\n" << run.output;
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0) << "the exit sequence ran to its end";
  ASSERT_EQ(run.windows.size(), 1u) << "only the main window is shown";
  // A window entry is its name, a tab, then more; find returns npos when there is no tab, and
  // substr then keeps the whole entry.
  EXPECT_EQ(run.windows[0].substr(0, run.windows[0].find('\t')), "fmMain");
}

TEST(Program, AFailedUnitsStartUpShutsDownWhatStartedShowsItsBoxAndEndsWithAFailure) {
  testing_support::ProgramFolderFixture folder(true);
  // In the folder's own place: the program finds its folder from its file.
  std::filesystem::remove(folder / "kolvar");
  std::filesystem::copy_file(std::string(KOLVAR_BIN_DIR) + "/kolvar_failing_start", folder / "kolvar");
  const auto run =
      testing_support::RunProgramUntilShown(folder.path(), 60000, "", {"KOLVAR_TEST_FAILING_UNIT=Zemtar_mysql"});
  EXPECT_FALSE(run.shown);
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  std::vector<std::string> lines;
  std::istringstream output(run.output);
  for (std::string line; std::getline(output, line);)
    if (line.rfind("QStandardPaths", 0) != 0) lines.push_back(line);
  const std::string box = "box " + std::to_string(static_cast<int>(vcl::MsgIcon::Error)) + " " +
                          Cp("Zemtar Менеджер БД") + "|";  // another exception than the class library's: no text
  // Start-up stops at the failing unit; every unit begun, the failing one included, then shuts
  // down in reverse order before the box is shown.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"+Kolvar_misc", "+Uservice", "+Zemtar_misc", "+Zemtar_init", "+Fdebug",
                                      "+Zemtar_showdebug", "+Zemtar_mysql", "-Zemtar_mysql", "-Zemtar_showdebug",
                                      "-Fdebug", "-Zemtar_init", "-Zemtar_misc", "-Uservice", "-Kolvar_misc", box}));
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
