// The activation's waits follow the server's progress, with the real server
// program, the service layer and the main window: a start whose server is
// held for a while is waited for and ends green, one whose server makes no
// progress ends maroon once the stall bound has passed, not after an hour.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/ServingCheck.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/vcl/QtText.h"
#include "tests/support/HeldServer.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;
namespace svc = platform::service;

namespace {

const AnsiString kActivated = Cp("База данных \"БД Zemtar №1\" активизирована.");
const AnsiString kNotActivated = Cp("Ошибка при активизации базы данных \"БД Zemtar №1\"");
const AnsiString kAllocating = Cp("Выделение места на диске для базы данных...");
const AnsiString kAllocationFailed = Cp("Произошла ошибка при выделении места на диске для БД.");
const char* const kNoProgress = "has made no progress in its start for 60 s";

class StartProgress : public ::testing::Test {
 protected:
  StartProgress() {
    zemtar_log::ResetFirstCallFlagsForTesting();
    OpenForServer(data.path());
  }
  ~StartProgress() override {
    held.reset();  // its server goes on, so that the service can stop
    w.reset();
    if (GetServiceState(kDBServiceName) == svc::kErrorServiceDoesNotExist) return;
    StopServiceByName(kDBServiceName, true);
    DeleteServiceByName(kDBServiceName);
  }

  // A new database of 128 MB in the data folder, and the answer whether to
  // activate it.
  void Create(bool activate) {
    w = std::make_unique<TfmMain>();
    w->show();
    dialogs.ChooseFolder(data.path());
    if (activate) dialogs.AnswerYes();
    else dialogs.AnswerNo();
    w->btnCreateDBClick();
    w->btnDBFolderClick();
    w->edReservSpace->SetText("128");
    w->btnCreateDBApplyClick();
  }

  void ExpectStallEndsMaroon(bool setup, const AnsiString& status);

  void Hold() { held = std::make_unique<HeldServerStart>(folder / "DBServer/my.ini"); }

  AnsiString Status() const { return FromQ(w->lblDBStatus->text()); }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    const std::string log = ReadFile(zemtar_log::LogPath());
    const std::string mark = "| ERROR |";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
      lines.push_back(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
    return lines;
  }

  std::string ServedFolder() const {
    const Accounts accounts = ReadAccounts(platform::ProgramFolder());
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    return work ? work.Scalar("SELECT @@datadir") : "no connection: " + work.error();
  }

  ProgramFolderFixture folder{true};
  TempDir data{"kolvar-db"};
  ScriptedDialogs dialogs;
  std::unique_ptr<TfmMain> w;
  std::unique_ptr<HeldServerStart> held;
};

// The first start of a new database, its setup server (--bootstrap) stopped
// for 40 s before it makes the data files: the status stays navy while it
// stands, and the database is served once it goes on.
TEST_F(StartProgress, AFirstStartWhoseSetupIsStopped40SecondsEndsGreen) {
  Hold();
  Create(true);
  ASSERT_TRUE(w->KolvarTimer->isActive()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
  QElapsedTimer stopped;
  bool setupStopped = false;
  AnsiString statusWhileStopped;
  PaintHook hook(*w, [&] {
    if (!stopped.isValid()) {
      const pid_t server = held->StopWaitingServer();
      if (server <= 0) return;
      setupStopped = IsBootstrapServer(server);
      stopped.start();
    } else if (statusWhileStopped.empty() && stopped.elapsed() > 40000) {
      statusWhileStopped = Status();
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clNavy);
      EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStartPending);
      held->Continue();
    }
  });
  ASSERT_TRUE(WaitForActivation(*w, 240000));
  ASSERT_TRUE(setupStopped) << "the setup server was stopped";
  ASSERT_FALSE(statusWhileStopped.empty()) << "for 40 s: " << Status();
  EXPECT_EQ(statusWhileStopped, kAllocating);
  EXPECT_EQ(Status(), kActivated) << ReadServerLog(data.path());
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen);
  EXPECT_EQ(ServedFolder(), data.path() + "/");
  EXPECT_EQ(DataFilesSize(data.path()), 128ll * 1048576);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
}

// A server stopped for good during its start: the activation ends maroon
// once the server program's check point has stood for the stall bound, with
// the reason in the error log, while the service still reads start pending.
void StartProgress::ExpectStallEndsMaroon(bool setup, const AnsiString& status) {
  ASSERT_TRUE(w->KolvarTimer->isActive()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
  QElapsedTimer stopped;
  bool expectedServer = false;
  PaintHook hook(*w, [&] {
    if (stopped.isValid()) return;
    const pid_t server = held->StopWaitingServer();
    if (server <= 0) return;
    expectedServer = IsBootstrapServer(server) == setup;
    stopped.start();
  });
  // The stall bound, not the hour that a start may take while it makes progress.
  ASSERT_TRUE(WaitForActivation(*w, kStartStallBoundMs + 120000)) << Status();
  ASSERT_TRUE(stopped.isValid());
  EXPECT_TRUE(expectedServer);
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStartPending) << "its server is still stopped";
  const std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(kNoProgress), std::string::npos) << errors[0];
}

TEST_F(StartProgress, AFirstStartWhoseSetupStandsEndsMaroonAtTheStallBound) {
  Hold();
  Create(true);
  ExpectStallEndsMaroon(true, kAllocationFailed);
}

TEST_F(StartProgress, AStartThatStandsEndsMaroonAtTheStallBound) {
  Create(true);
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_EQ(Status(), kActivated) << ReadServerLog(data.path());
  Hold();
  w->btnActivateClick();
  ExpectStallEndsMaroon(false, kNotActivated);
}

}  // namespace
