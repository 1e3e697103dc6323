// The import's probe of a current-format database whose server is slow to
// start, with the real server program, the service layer and the main
// window. The probe's server is held before it serves: its option file makes
// it read an init file that is a FIFO, and its start goes on only once the
// test lets it (a writer opens and closes the FIFO). Meanwhile the window's
// clock runs on by minutes whenever the server program reports progress.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <string>
#include <vector>

#include "manager/KolvarIni.h"
#include "manager/ServingCheck.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/vcl/QtText.h"
#include "tests/manager/ImportFixture.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/SteppedClockEnv.h"

using namespace testing_support;
using vcl::FromQ;
namespace svc = platform::service;

namespace {

const AnsiString kProbing = Cp("Проверка импортируемой базы данных...");

class ImportSlowStart : public ImportTest {
 protected:
  ImportSlowStart() : ImportTest("kolvar-slow") {}
  ~ImportSlowStart() override {
    // The service's stop at the end may meet a held start.
    env.onSleep = [this] { Release(); };
    w.reset();
    Release();
  }

  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // a held server may close the FIFO while it is fed
    MakeCurrentDatabaseFolder(active, 128);
    MakeCurrentDatabaseFolder(current, kOldSizeMB);
    WriteFile(folder / "Kolvar.ini",
              "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=active\r\nPath=Data/Active\r\n"
              "ReservedSpace=128\r\n");
    Open();
    ASSERT_TRUE(WaitForActivation(*w));
    ASSERT_TRUE(WaitForServiceState(svc::kRunning));
    activeProgram = ServiceStatus().processId;
    // From now on every start of a server through this my.ini waits for the FIFO.
    OpenForServer(hold.path());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    platform::TIniFile ini(std::filesystem::path(folder / "DBServer/my.ini"));
    ini.WriteString("mysqld", "init-file", fifo);
    ini.UpdateFile();
    myIni = ReadFile(folder / "DBServer/my.ini");
    kolvarIni = ReadFile(folder / "Kolvar.ini");
    dialogs.ChooseFolder(current);
    dialogs.AnswerInput("current");
  }

  static svc::ServiceStatus ServiceStatus() {
    svc::ServiceStatus status;
    if (svc::QueryServiceStatus(kDBServiceName, status) != svc::kSuccess) status = {};
    return status;
  }

  // Lets every server that waits on the FIFO go on: the init file ends there.
  void Release() {
    if (feeder < 0) feeder = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (feeder >= 0) close(feeder);
    feeder = -1;
  }

  // Hands the held server one more statement of its init file: it reads and
  // runs it, and so makes progress without getting past the file.
  void Feed() {
    if (feeder < 0) feeder = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    static constexpr char kStatement[] = "SELECT 1;\n";
    if (feeder >= 0) (void)!write(feeder, kStatement, sizeof kStatement - 1);
  }

  // Moves the window's clock on by 20 s each time the service's check point
  // has moved since the last step: the server program reports progress, and
  // no wait ever sees a minute pass without it.
  void StepWithProgress(const svc::ServiceStatus& status) {
    if (status.processId == stepProgram && status.checkPoint == stepCheckPoint) return;
    stepProgram = status.processId;
    stepCheckPoint = status.checkPoint;
    env.Advance(20000);
    steppedMs += 20000;
  }

  std::string ServedFolder() const {
    const Accounts accounts = ReadAccounts(platform::ProgramFolder());
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    return work ? work.Scalar("SELECT @@datadir") : "no connection: " + work.error();
  }

  const std::string active = folder / "Data/Active";
  const std::string current = folder / "Data/Current";
  TempDir hold{"kolvar-hold"};
  const std::string fifo = hold / "init.sql";
  SteppedClockEnv env;
  platform::ScopedEnv scopedEnv{env};
  pid_t activeProgram = 0;
  pid_t stepProgram = 0;
  std::uint32_t stepCheckPoint = 0;
  std::string kolvarIni;
  int feeder = -1;  // the FIFO's writer while the held server is fed
  int steppedMs = 0;
};

// The probe's server is held 20 s of real time, many minutes of the window's
// clock, while it reads its init file statement by statement: the probe waits
// for it while it makes progress and takes the database over.
TEST_F(ImportSlowStart, ACurrentDatabaseWhoseStartIsSlowIsImported) {
  QElapsedTimer held;
  env.onSleep = [&] {
    const svc::ServiceStatus status = ServiceStatus();
    const bool probing = FromQ(w->lblDBStatus->text()) == kProbing && status.processId != activeProgram &&
                         status.state == svc::kStartPending;
    if (probing && !held.isValid()) held.start();
    if (probing) {
      Feed();
      StepWithProgress(status);
    }
    if (!probing || held.elapsed() > 20000) Release();
  };
  dialogs.AnswerNo();  // not activated now

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kActivationQuestion});
  ASSERT_TRUE(held.isValid()) << "the probe's server was held";
  EXPECT_GT(steppedMs, 130000) << "the probe waited for a start longer than a fixed bound would";
  const platform::TIniFile kolvar(kolvar_ini::Path());
  EXPECT_EQ(kolvar.ReadInteger("DataBases", "Count", 0), 2);
  EXPECT_EQ(kolvar.ReadString("DB2", "Path", ""), "Data/Current");
  EXPECT_EQ(kolvar.ReadInteger("DataBases", "ActiveDBIndex", -1), 0);
  ExpectCleanEnd();
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning);
  EXPECT_EQ(ServedFolder(), active + "/") << "the active database is served again";
}

// The probe's wait fails (the start bound passes at once on the window's
// clock) while its server is held start pending on the chosen folder: the
// import's undo ends that start, and the database that the list and my.ini
// name is served again; nothing serves the chosen folder.
TEST_F(ImportSlowStart, AFailedProbeOfAHeldStartLeavesTheListedDatabaseServed) {
  pid_t probeProgram = 0;
  int stopAdvancedMs = 0;
  env.onSleep = [&] {
    const svc::ServiceStatus status = ServiceStatus();
    if (status.processId == 0 || status.processId == activeProgram) return;
    if (probeProgram == 0 && status.state == svc::kStartPending) {
      probeProgram = status.processId;
      env.Advance(kServerStartBoundMs + 1000);
    } else if (status.processId == probeProgram && stopAdvancedMs < 90000) {
      env.Advance(30000);  // a stop that waits on the held server reaches its bound
      stopAdvancedMs += 30000;
    } else if (status.processId != probeProgram) {
      Release();  // the start after the undo
    }
  };

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kImportFailure});
  ASSERT_GT(probeProgram, 0) << "the probe's server was held";
  EXPECT_FALSE(ProcessAlive(probeProgram)) << "the probe's start is ended";
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni);
  ExpectCleanEnd();
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning);
  EXPECT_EQ(ServedFolder(), active + "/") << "the listed database is served, not the chosen folder";
}

}  // namespace
