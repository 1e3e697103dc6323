// One manager per program folder: a second one on the same folder tells the
// operator and ends without touching anything of the folder; once the first
// has ended, killed or not, the next starts as usual.
#include "app/SecondManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/InstanceLock.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

bool WaitUntilLockHeld(RunningProgram& program, const std::string& lockFile) {
  for (int i = 0; i < 6000; ++i) {
    if (HoldsFileLock(program.pid(), lockFile)) return true;
    if (!program.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string WindowNames(const ProgramRun& run) {
  std::string names;
  for (const auto& w : run.windows) names += "[" + w + "] ";
  return names;
}

bool ShowsMainWindow(const ProgramRun& run) {
  return run.shown && run.windows.size() == 1 && run.windows[0].rfind("fmMain\t", 0) == 0;
}

TEST(SecondManager, IsRefusedWithABoxWhileTheFirstRunsAndStartsOnceTheFirstHasEnded) {
  ProgramFolderFixture folder(true);
  const std::string lockFile = folder / "Kolvar.lock";
  ASSERT_EQ(ManagerLockFile(), lockFile) << "the lock lies beside the program";

  RunningProgram first(folder.path());
  ASSERT_TRUE(WaitUntilLockHeld(first, lockFile)) << first.Output();
  const ProgramRun second = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.exitCode, 1) << second.output;
  ASSERT_TRUE(second.shown) << "its box was shown: " << second.output;
  ASSERT_EQ(second.windows.size(), 1u) << WindowNames(second);
  EXPECT_EQ(second.windows[0].substr(second.windows[0].find('\t') + 1), "Ошибка") << "the error box, no main window";
  EXPECT_TRUE(first.Running()) << "the first manager goes on";

  first.Kill();
  const ProgramRun afterKill = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(ShowsMainWindow(afterKill))
      << "a killed manager leaves no lock: " << WindowNames(afterKill) << afterKill.output;
  EXPECT_EQ(afterKill.exitCode, 0);

  const ProgramRun afterEnd = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(ShowsMainWindow(afterEnd)) << "a manager that ended leaves no lock: " << WindowNames(afterEnd)
                                         << afterEnd.output;
  EXPECT_EQ(afterEnd.exitCode, 0);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<not a file>";
  return files;
}

TEST(SecondManager, ReadsAndWritesNothingOfTheProgramFolder) {
  ProgramFolderFixture folder(true);
  WriteFile(folder / "Kolvar.ini",
            "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n\r\n[DB1]\r\nName=one\r\n"
            "Path=Data/DB1\r\nReservedSpace=128\r\n");
  WriteFile(folder / "zemtar_err.log", "the first manager's log\r\n");
  WriteFile(folder / "DBServer/my_copy.ini", "left by an import of the first manager\r\n");
  // The first manager's lock, held here.
  const platform::InstanceLock first(ManagerLockFile());
  ASSERT_EQ(first.state(), platform::InstanceLock::State::Held);
  const auto before = Contents(folder.path());

  const ProgramRun second = RunProgramUntilShown(folder.path());
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(Contents(folder.path()), before) << "no log line, no list, no restored my.ini";
}

TEST(SecondManager, OnAnotherProgramFolderStartsBesideTheFirst) {
  ProgramFolderFixture one(true), other(true);
  RunningProgram first(one.path());
  ASSERT_TRUE(WaitUntilLockHeld(first, one / "Kolvar.lock")) << first.Output();
  const ProgramRun second = RunProgramUntilShown(other.path());
  EXPECT_TRUE(ShowsMainWindow(second)) << WindowNames(second) << second.output;
  EXPECT_EQ(second.exitCode, 0);
}

}  // namespace
