// The activation's and the conversion's waits follow the server's progress,
// with the real server program, the service layer and the main window: a
// start whose server is held for a while is waited for and ends green, one
// whose server makes no progress ends maroon once the stall bound has passed,
// not after an hour.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/ServingCheck.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/vcl/QtText.h"
#include "tests/manager/ImportFixture.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/ServiceServer.h"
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

// At every paint of the window: stops the held server once it waits, when
// that is a first start's setup server (--bootstrap), and lets it go on after
// 40 s, noting the status line then. The service reads start pending
// throughout, and the status stays navy.
class SetupStoppedFor40Seconds {
 public:
  SetupStoppedFor40Seconds(TfmMain& w, const std::unique_ptr<HeldServerStart>& held)
      : hook_(w, [this, &w, &held] {
          if (!held) return;
          if (!stopped_.isValid()) {
            const pid_t server = held->StopWaitingServer();
            if (server <= 0) return;
            EXPECT_TRUE(IsBootstrapServer(server));
            stopped_.start();
          } else if (!done_ && stopped_.elapsed() > 40000) {
            statusWhileStopped_ = FromQ(w.lblDBStatus->text());
            EXPECT_EQ(vcl::FontColor(w.lblDBStatus), vcl::clNavy);
            EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStartPending);
            done_ = true;
            held->Continue();
          }
        }) {}

  // Whether the setup server was stopped for 40 s and then went on.
  bool done() const { return done_; }
  const AnsiString& statusWhileStopped() const { return statusWhileStopped_; }

 private:
  QElapsedTimer stopped_;
  bool done_ = false;
  AnsiString statusWhileStopped_;
  AtEveryPaint hook_;
};

class StartProgress : public ::testing::Test {
 protected:
  StartProgress() {
    zemtar_log::ResetFirstCallFlagsForTesting();
    OpenForServer(data.path());
  }
  ~StartProgress() override {
    held.reset();  // its server goes on, so that the service can stop
    w.reset();
    StopAndRemoveService();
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
  SetupStoppedFor40Seconds setup(*w, held);
  ASSERT_TRUE(WaitForActivation(*w, 240000));
  ASSERT_TRUE(setup.done()) << Status();
  EXPECT_EQ(setup.statusWhileStopped(), kAllocating);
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
  AtEveryPaint hook(*w, [&] {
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

// A conversion whose new folder's setup server is stopped for 40 s: the
// conversion waits for it and copies every old row into the new folder.
class ConversionProgress : public ImportTest {};

TEST_F(ConversionProgress, AConversionWhoseNewFoldersSetupIsStopped40SecondsConvertsEveryRow) {
  Open();
  const std::string old = CopyOfOldDatabase();
  OpenForServer(target.path());
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput(Cp("Архив 2016"));
  dialogs.AnswerYes();  // convert
  dialogs.ChooseFolder(target.path());
  dialogs.AnswerNo();  // not activated yet
  // The old database's temporary server runs by then: the next server to
  // start is the new folder's.
  std::unique_ptr<HeldServerStart> held;
  dialogs.OnMessage(kConversionQuestion, [&] { held = std::make_unique<HeldServerStart>(folder / "DBServer/my.ini"); });
  SetupStoppedFor40Seconds setup(*w, held);

  w->btnImportDBClick();

  ASSERT_TRUE(setup.done()) << FromQ(w->lblDBStatus->text());
  EXPECT_EQ(setup.statusWhileStopped(), kAllocating);
  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{kConversionQuestion, kActivationQuestion}));
  ExpectCleanEnd();
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  EXPECT_EQ(platform::TIniFile(kolvar_ini::Path()).ReadString("DB1", "Path", ""), target.path());

  held.reset();
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());
  const Accounts accounts = ReadAccounts(folder.path());
  MysqlConnection conn(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn.Query("SET NAMES cp1251"));
  ASSERT_TRUE(conn.Query("USE `ZemtarDB`"));
  ExpectConverted(conn.get(), OldRows());
}

}  // namespace
