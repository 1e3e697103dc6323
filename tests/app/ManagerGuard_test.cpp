// The running manager's hold on its program folder: a lock file removed
// under it is made and held again, and once another manager holds the
// folder, this one runs no step of its windows and says why, once.
#include "app/ManagerGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "app/SecondManager.h"
#include "manager/FolderLock.h"
#include "manager/KolvarIni.h"
#include "manager/Umain.h"
#include "platform/InstanceLock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

const std::string kTwoEntries =
    "[DataBases]\r\nCount=2\r\nActiveDBIndex=-1\r\n\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\nReservedSpace=128\r\n"
    "\r\n[DB2]\r\nName=two\r\nPath=Data/DB2\r\nReservedSpace=128\r\n";

TEST(ManagerGuard, AManagerWhoseLockWasTakenElsewhereRunsNoStepAndSaysSoOnce) {
  ProgramFolderFixture folder(true);
  WriteFile(folder / "Kolvar.ini", kTwoEntries);
  const std::string lockFile = ManagerLockFile();
  ScriptedDialogs dialogs;
  platform::InstanceLock lock(lockFile);
  ASSERT_EQ(lock.state(), platform::InstanceLock::State::Held);
  const ManagerGuard guard(lock);
  auto w = std::make_unique<TfmMain>();
  w->show();

  // Removed: the step takes the lock on a new file and runs.
  ASSERT_EQ(unlink(lockFile.c_str()), 0);
  w->lbDBNames->SetItemIndex(1);
  w->btnDeleteDBClick();
  EXPECT_TRUE(lock.HoldsTheFileAtItsName());
  EXPECT_EQ(kolvar_ini::Read(kolvar_ini::Path()).count, 1);
  EXPECT_EQ(platform::InstanceLock(lockFile).state(), platform::InstanceLock::State::HeldElsewhere);

  // Removed, and taken by another manager before this one looked again.
  ASSERT_EQ(unlink(lockFile.c_str()), 0);
  const platform::InstanceLock other(lockFile);
  ASSERT_EQ(other.state(), platform::InstanceLock::State::Held);
  const std::string list = ReadFile(folder / "Kolvar.ini");
  dialogs.Clear();
  w->lbDBNames->SetItemIndex(0);
  w->btnDeleteDBClick();
  w->btnDeleteDBClick();
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == list) << "no step ran";
  EXPECT_FALSE(FolderLockHeld());
  const auto boxes = dialogs.messages();
  ASSERT_EQ(boxes.size(), 1u) << "said once";
  EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
  EXPECT_EQ(boxes[0].text,
            Cp("Файл блокировки\n\"") + lockFile +
                Cp("\"\nбыл удалён или заменён, пока работал этот менеджер баз данных Zemtar папки\n\"") +
                folder.path() +
                Cp("\".\n\nТеперь папку держит другой менеджер: перейдите в его окно.\n\n"
                   "Этот менеджер закрывается, больше ничего не изменив."));
}

}  // namespace
