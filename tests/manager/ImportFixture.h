#pragma once
// The import tests' fixture: a laid-out program folder with its service, a
// copy of an old-format database for each test, the scripted dialogs and the
// main window, and the texts the import shows.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ServerPorts.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/OldDatabase.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

namespace testing_support {

inline constexpr char kLegacyRootPassword[] = "oldroot";
inline constexpr int kOldSizeMB = 32;

inline const OldContents& OldRows() {
  static const OldContents contents = SampleOldContents(70, 2000, 12);
  return contents;
}

// An old database with `rows` in a folder that lasts as long as the test
// program: made once and copied for each test.
inline std::string MakeOldDatabaseTemplate(const OldContents& rows) {
  static std::vector<std::unique_ptr<TempDir>> folders;
  folders.push_back(std::make_unique<TempDir>("kolvar-old-template"));
  const std::string f = *folders.back() / "db";
  MakeOldDatabaseFolder(f, kOldSizeMB, kLegacyRootPassword, rows);
  return f;
}

inline const std::string& OldDatabaseTemplate() {
  static const std::string folder = MakeOldDatabaseTemplate(OldRows());
  return folder;
}

class ImportTest : public ::testing::Test {
 protected:
  // The program folder and the folders the operator picks are named from `prefix`.
  explicit ImportTest(const std::string& prefix = "kolvar")
      : folder(true, prefix + "-program"), source(prefix + "-import"), target(prefix + "-converted") {
    OldDatabaseTemplate();
    SetLegacyRootPassword(kLegacyRootPassword);
    myIni = ReadFile(folder / "DBServer/my.ini");
  }

  void SetLegacyRootPassword(const std::string& password) {
    platform::TIniFile accounts(std::filesystem::path(folder / "accounts.ini"));
    accounts.WriteString("Accounts", "LegacyRootPassword", password);
    accounts.UpdateFile();
  }

  ~ImportTest() override {
    w.reset();
    if (GetServiceState(kDBServiceName) != platform::service::kErrorServiceDoesNotExist) {
      StopServiceByName(kDBServiceName, true);
      DeleteServiceByName(kDBServiceName);
    }
    platform::KillProcessesOfExecutable(ServerProgram(), 10000);
  }

  std::string ServerProgram() const { return folder / "DBServer/bin/mysqld"; }

  void Open() {
    w = std::make_unique<TfmMain>();
    w->show();
    // Repaints reach an exposed window only (the gauge's paint is watched).
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    startMessages = dialogs.messages();
    dialogs.Clear();
  }

  // A copy of an old database (the usual one unless given) in a folder of its own.
  std::string CopyOfOldDatabase(const std::string& from = OldDatabaseTemplate(), const std::string& name = "old") {
    const std::string copy = source / name;
    std::filesystem::copy(from, copy, std::filesystem::copy_options::recursive);
    OpenForServer(source.path());
    OpenForServer(copy);
    return copy;
  }

  // Every import that got past the backup leaves my.ini as it found it, no
  // copy, no temporary server, and no server program but the service's.
  void ExpectCleanEnd() {
    EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni) << "my.ini is restored";
    EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
    EXPECT_FALSE(Exists(folder / "DBServer/import.ini")) << "the import's record goes with it";
    EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort()));
    platform::service::ServiceStatus status;
    platform::service::QueryServiceStatus(kDBServiceName, status);
    for (pid_t pid : platform::ProcessesOfExecutable(ServerProgram()))
      EXPECT_EQ(pid, status.processId) << "only the service's server program may still run";
  }

  std::vector<AnsiString> MessageTexts() const {
    std::vector<AnsiString> texts;
    for (const auto& m : dialogs.messages()) texts.push_back(m.text);
    return texts;
  }

  ProgramFolderFixture folder;
  ScriptedDialogs dialogs;
  std::vector<ScriptedDialogs::Shown> startMessages;  // the boxes the window's start showed
  TempDir source;
  TempDir target;
  std::string myIni;
  std::unique_ptr<TfmMain> w;
};

inline const AnsiString kConversionQuestion =
    Cp("Обнаружена попытка подключить базу данных,\nсозданную в Zemtar версии 1.8.8 или старее.\n\n"
       "Необходимо выполнить конвертацию БД в новый формат,\nсделать это сейчас?\n\n"
       "ВНИМАНИЕ! Операция может занять длительное время\n(в зависимости от количества записей в БД).");
inline const AnsiString kActivationQuestion =
    Cp("База данных успешно импортирована и добавлена\nв список используемых баз данных.\n\n"
       "Активизировать ли её для текущего использования?");
inline const AnsiString kImportFailure = Cp("Не удалось импортировать базу данных Zemtar");

}  // namespace testing_support
