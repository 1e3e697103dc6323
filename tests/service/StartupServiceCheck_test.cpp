// The start-up service check of the main window's constructor.
#include <filesystem>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "platform/SysPath.h"
#include "platform/vcl/Application.h"
#include "tests/service/ServiceFixture.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

namespace svc = platform::service;
using service_testing::ServiceTest;
using testing_support::ReadFile;

// Each test builds TfmMain itself, so the constructor's start-up check runs against the registry
// state that the test prepared. The fixed clock makes the log's header and time exact.
class StartupServiceCheck : public ServiceTest {
 protected:
  // The prefix lets a subclass put the program folder under a Cyrillic name. The log's first-call
  // flags are reset so that each test's first error writes the header again.
  explicit StartupServiceCheck(const std::string& programFolderPrefix = "kolvar-program")
      : folder(false, programFolderPrefix) {
    zemtar_log::ResetFirstCallFlagsForTesting();
  }

  // The quoted server program path followed by the quoted service name.
  std::string Expected() const { return "\"" + folder.path() + "/DBServer/bin/mysqld\" \"Zemtar DB Server\""; }
  void Register(const std::string& commandLine) {
    svc::ServiceConfig config;
    config.commandLine = commandLine;
    // An auto start matches what the constructor registers, so only the command line differs from
    // what it expects.
    config.startType = svc::kAutoStart;
    ASSERT_EQ(svc::CreateService(kDBServiceName, config), 0u);
  }
  std::string Log() const { return ReadFile(folder / "zemtar_err.log"); }
  // The private form's header and one ERROR line at the fixed clock.
  static std::string LogWithOneError(const std::string& message) {
    return Cp("Zemtar log-файл\r\nСоздан: 05.03.2024\r\n\r\nВремя         |Тип    |Описание\r\n") +
           "--------------+-------+-------------------------------------------------\r\n" + " 9:05:07   7ms| ERROR |" +
           message + "\r\n";
  }

  testing_support::ProgramFolderFixture folder;
  testing_support::ScriptedDialogs dialogs;
  testing_support::FixedClock clock;
  platform::ScopedEnv scopedClock{clock};
};

// The service starts absent (1060). One construction registers it without starting it, and success
// creates no log file.
TEST_F(StartupServiceCheck, RegistersAMissingService) {
  EXPECT_EQ(GetServiceState(kDBServiceName), 1060);
  TfmMain main;
  EXPECT_EQ(GetServiceState(kDBServiceName), 1);  // registered, not started
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(kDBServiceName, config), 0u);
  EXPECT_EQ(config.commandLine, Expected());
  EXPECT_EQ(config.displayName, "Zemtar DB Server");
  EXPECT_EQ(config.startType, svc::kAutoStart);
  EXPECT_EQ(config.errorControl, svc::kErrorControlNormal);
  EXPECT_EQ(config.serviceType, svc::kServiceOwnProcess);
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_FALSE(testing_support::Exists(folder / "zemtar_err.log"));
}

TEST_F(StartupServiceCheck, RewritesACommandLineThatDiffersEvenOnlyInLetterCase) {
  struct Case {
    const char* what;
    std::string registered;
  };
  std::string upper = Expected();
  // 20 is the length of "/DBServer/bin/mysqld". The path then differs only in letter case, and it
  // is still rewritten.
  upper.replace(upper.find("/DBServer/bin/mysqld"), 20, "/DBSERVER/bin/mysqld");
  for (const Case& c : {Case{"letter case", upper}, Case{"another folder", "\"/old/DBServer/bin/mysqld\""}}) {
    Register(c.registered);
    { TfmMain main; }
    EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), Expected()) << c.what;
    ASSERT_EQ(svc::DeleteService(kDBServiceName), 0u);
  }
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_FALSE(testing_support::Exists(folder / "zemtar_err.log"));
}

TEST_F(StartupServiceCheck, AnUnreadableCommandLineGivesOneErrorLine) {
  const std::string notAFolder = folder / "registry-file";
  testing_support::WriteFile(notAFolder, "x");
  // A registry variable that points at a file makes reading the command line fail. The constructor
  // logs one line, carries on and shows no box.
  setenv(svc::kRegistryVariable, notAFolder.c_str(), 1);
  { TfmMain main; }
  EXPECT_EQ(Log(), LogWithOneError("in TfmMain::TfmMain() while getting current DB service bin-path."));
  EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(StartupServiceCheck, ACommandLineThatCannotBeCorrectedGivesOneErrorLine) {
  Register("\"/old/DBServer/bin/mysqld\" \"Zemtar DB Server\"");
  {
    // The lock is held while the constructor runs, so its rewrite of the old path fails and the
    // old command line stays.
    const svc::ServiceDatabaseLock heldByAnotherProgram;
    TfmMain main;
  }
  EXPECT_EQ(Log(), LogWithOneError("in TfmMain::TfmMain() while setting correct DB service bin-path."));
  EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), "\"/old/DBServer/bin/mysqld\" \"Zemtar DB Server\"");
  EXPECT_TRUE(dialogs.messages().empty());
}

class StartupServiceCheckInACyrillicFolder : public StartupServiceCheck {
 protected:
  StartupServiceCheckInACyrillicFolder() : StartupServiceCheck("kolvar-программа") {}
};

// The command line is stored in the file system's form and read back through FromSysText. During
// the second construction the lock is held, so a rewrite would fail and leave a log line. No log
// file means the stored line was seen as correct.
TEST_F(StartupServiceCheckInACyrillicFolder, RegistersTheServiceOnceAndLeavesItAtTheNextStart) {
  { TfmMain main; }
  svc::ServiceConfig config;
  ASSERT_EQ(svc::QueryServiceConfig(kDBServiceName, config), 0u);
  EXPECT_EQ(config.commandLine, Expected()) << "registered as the file system names the program";
  EXPECT_EQ(GetServiceBinaryPath(kDBServiceName), platform::FromSysText(Expected()));
  {
    // A rewrite would need the registry's lock, fail, and leave a log line.
    const svc::ServiceDatabaseLock heldByAnotherProgram;
    TfmMain main;
  }
  EXPECT_FALSE(testing_support::Exists(folder / "zemtar_err.log"));
  EXPECT_TRUE(dialogs.messages().empty());
  ASSERT_EQ(svc::QueryServiceConfig(kDBServiceName, config), 0u);
  EXPECT_EQ(config.commandLine, Expected());
}

// The failed registration sets the application's Terminated flag, but the constructor still
// finishes and colours the status label maroon.
TEST_F(StartupServiceCheck, AFailedRegistrationShowsItsBoxAndEndsTheProgram) {
  // Nothing is registered and the registry's lock cannot be taken.
  BlockChangeLock();
  TfmMain main;
  EXPECT_EQ(GetServiceState(kDBServiceName), 1060);
  service_testing::ExpectOneBox(dialogs, Cp("Не удалось зарегистрировать службу сервера БД."), Cp("Ошибка"),
                                vcl::MsgIcon::Error, "fmMain");
  ASSERT_NE(vcl::Application(), nullptr);
  EXPECT_TRUE(vcl::Application()->Terminated());
  // The constructor carried on.
  EXPECT_EQ(vcl::FontColor(main.lblDBStatus), vcl::clMaroon);
}

}  // namespace
