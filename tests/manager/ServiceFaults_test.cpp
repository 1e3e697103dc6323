// The activation and the removal against a service that will not do as asked,
// with the real server program, the service layer and the main window: a server
// that never ends on a stop, and a service registry that root may not trust.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStop.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/QtText.h"
#include "tests/support/AtEveryPaint.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/OldDatabase.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/ServiceServer.h"
#include "tests/support/SteppedClockEnv.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;
namespace svc = platform::service;

namespace {

const AnsiString kActivated = Cp("База данных \"active\" активизирована.");
const AnsiString kNotActivated = Cp("Ошибка при активизации базы данных \"active\"");
const AnsiString kStopping = Cp("Остановка службы сервера БД...");

// The active database "active", served by the service once the window has
// activated it at its start.
class ServiceFaults : public ::testing::Test {
 protected:
  ServiceFaults() { zemtar_log::ResetFirstCallFlagsForTesting(); }
  ~ServiceFaults() override {
    env.onSleep = nullptr;
    painted.reset();
    w.reset();
    StopAndRemoveService();
  }

  void SetUp() override {
    MakeCurrentDatabaseFolder(active, 128);
    WriteFile(folder / "Kolvar.ini",
              "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=active\r\nPath=Data/Active\r\n"
              "ReservedSpace=128\r\n");
    w = std::make_unique<TfmMain>();
    w->show();
    ASSERT_TRUE(WaitForActivation(*w));
    ASSERT_EQ(Status(), kActivated) << ReadFile(zemtar_log::LogPath());
    ASSERT_TRUE(WaitForServiceState(svc::kRunning));
    dialogs.Clear();
    painted = std::make_unique<AtEveryPaint>(*w->lblDBStatus, [this] { RecordStatus(); });
  }

  AnsiString Status() const { return FromQ(w->lblDBStatus->text()); }

  // Every status line the window showed, each change once.
  void RecordStatus() {
    const AnsiString now = Status();
    if (seen.empty() || seen.back() != now) seen.push_back(now);
  }
  bool Seen(const AnsiString& text) const { return std::find(seen.begin(), seen.end(), text) != seen.end(); }

  // The messages of the ERROR lines of zemtar_err.log that hold `part`.
  int ErrorLinesWith(const std::string& part) const {
    const std::vector<std::string> lines = ErrorLines();
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; }));
  }

  static pid_t ServiceProgram() {
    svc::ServiceStatus status;
    return svc::QueryServiceStatus(kDBServiceName, status) == svc::kSuccess ? status.processId : -1;
  }

  ProgramFolderFixture folder{true};
  const std::string active = folder / "Data/Active";
  ScriptedDialogs dialogs;
  SteppedClockEnv env;
  platform::ScopedEnv scopedEnv{env};
  std::unique_ptr<TfmMain> w;
  std::vector<AnsiString> seen;
  std::unique_ptr<AtEveryPaint> painted;
};

// The server program and its server are held (SIGSTOP) while the activation
// stops them: the stop's bound passes on the window's clock, the held group
// is ended by force, and the activation goes on to serve the database again.
TEST_F(ServiceFaults, AStopThatNeverEndsIsBoundedAndTheActivationGoesOn) {
  const pid_t program = ServiceProgram();
  const pid_t server = ServerPid(active);
  ASSERT_GT(program, 1);
  ASSERT_GT(server, 1);
  ASSERT_TRUE(StopProcess(program));
  ASSERT_TRUE(StopProcess(server));
  int advancedMs = 0;
  env.onSleep = [&] {
    // The bound passes while the held group is waited for; the forced end
    // then takes real time.
    if (Status() == kStopping && advancedMs < kServiceStopBoundMs) {
      env.Advance(30000);
      advancedMs += 30000;
    }
  };

  w->btnActivateClick();

  ASSERT_TRUE(WaitForActivation(*w, 60000)) << "the stop ends within its bound";
  EXPECT_TRUE(Seen(kStopping));
  EXPECT_TRUE(Seen(ForcedStopStatus())) << "the status says that the stop was forced";
  EXPECT_EQ(ErrorLinesWith("did not stop within 90 s"), 1);
  EXPECT_FALSE(ProcessAlive(program)) << "the held group is ended";
  EXPECT_FALSE(ProcessAlive(server));
  EXPECT_EQ(Status(), kActivated);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen);
  EXPECT_NE(ServiceProgram(), program);
  EXPECT_EQ(ServedFolder(), active + "/");
  EXPECT_TRUE(dialogs.messages().empty());
}

// Root refuses a registry that every account may write: the activation ends
// at once, maroon, with a box that names the refusal and its remedy.
TEST_F(ServiceFaults, ARefusedRegistryEndsTheActivationWithItsBox) {
  const std::string registry = svc::RegistryFolder();
  ASSERT_EQ(chmod(registry.c_str(), 0777), 0);
  struct ModeBack {
    std::string folder;
    ~ModeBack() { chmod(folder.c_str(), 0755); }
  } modeBack{registry};

  w->btnActivateClick();

  ASSERT_TRUE(WaitForActivation(*w, 30000)) << "a refused query ends the wait";
  EXPECT_EQ(Status(), kNotActivated);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  const std::vector<ScriptedDialogs::Shown> shown = dialogs.messages();
  ASSERT_EQ(shown.size(), 1u);
  const ScriptedDialogs::Shown& box = shown[0];
  EXPECT_EQ(box.icon, vcl::MsgIcon::Error);
  EXPECT_NE(box.text.find(Cp("(код ошибки 1065)")), std::string::npos) << box.text;
  EXPECT_NE(box.text.find("\"" + platform::FromSysText(registry) + "\""), std::string::npos) << box.text;
  EXPECT_NE(box.text.find(Cp("должны принадлежать root")), std::string::npos) << box.text;
  EXPECT_NE(box.text.find(Cp("активизируйте базу данных заново.")), std::string::npos) << box.text;
  EXPECT_GE(ErrorLinesWith("the service registry is not used"), 1);
  EXPECT_EQ(ErrorLinesWith("refused the query of the service's state (error 1065)"), 1);
}

// The active entry is removed while its server program and server are held:
// the removal's stop ends within its bound, by force, and says so.
TEST_F(ServiceFaults, RemovingTheActiveEntryWhileItsServerIsHeldEndsItWithinTheBound) {
  const pid_t program = ServiceProgram();
  const pid_t server = ServerPid(active);
  ASSERT_TRUE(StopProcess(program));
  ASSERT_TRUE(StopProcess(server));
  int advancedMs = 0;
  env.onSleep = [&] {
    if (advancedMs < kServiceStopBoundMs) {
      env.Advance(30000);
      advancedMs += 30000;
    }
  };

  w->btnDeleteDBClick();

  EXPECT_EQ(Status(), Cp("Нет активизированной БД. ") + ForcedStopStatus());
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped);
  EXPECT_FALSE(ProcessAlive(program));
  EXPECT_FALSE(ProcessAlive(server));
  EXPECT_EQ(ErrorLinesWith("did not stop within 90 s"), 1);
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_TRUE(dialogs.messages().empty());
}

}  // namespace
