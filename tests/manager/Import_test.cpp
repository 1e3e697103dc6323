// The import end to end with the real server program, the service layer and
// the main window: an old-format database converted through the temporary
// server on its own port, a current one taken over, and the ways out.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Lifeline.h"
#include "platform/Process.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/QtText.h"
#include "tests/manager/ImportFixture.h"
#include "tests/manager/ListChanges.h"
#include "tests/support/BindMount.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/HeldStart.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/OldDatabase.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;
namespace svc = platform::service;

namespace {

namespace fs = std::filesystem;

TEST_F(ImportTest, AnOldDatabaseIsConvertedIntoANewFolder) {
  Open();
  const std::string old = CopyOfOldDatabase();
  OpenForServer(target.path());
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput(Cp("Архив 2016"));
  dialogs.AnswerYes();  // convert
  dialogs.ChooseFolder(target.path());
  dialogs.AnswerNo();  // not activated yet

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{kConversionQuestion, kActivationQuestion}));
  const auto browsers = dialogs.shown();
  ASSERT_GE(browsers.size(), 4u);
  EXPECT_EQ(browsers[3].kind, "browse");
  EXPECT_EQ(browsers[3].text, Cp("Укажите директорию для создания новой БД Zemtar.\n"
                                 "Программа скопирует данные из старой БД в новую."));
  ExpectCleanEnd();
  EXPECT_FALSE(Exists(folder / "ImgSQLText.txt"));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Копирование групп/расписаний в новую БД..."));

  ASSERT_EQ(w->lbDBNames->Count(), 1);
  const platform::TIniFile kolvar(kolvar_ini::Path());
  EXPECT_EQ(kolvar.ReadInteger("DataBases", "Count", 0), 1);
  EXPECT_EQ(kolvar.ReadString("DB1", "Name", ""), Cp("Архив 2016"));
  EXPECT_EQ(kolvar.ReadString("DB1", "Path", ""), target.path());
  EXPECT_EQ(kolvar.ReadString("DB1", "ReservedSpace", ""), std::to_string(kOldSizeMB));

  // Activated, the new database holds every old row.
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());
  ASSERT_TRUE(WaitForServiceState(svc::kRunning));
  const Accounts accounts = ReadAccounts(folder.path());
  MysqlConnection conn(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn.Query("SET NAMES cp1251"));
  ASSERT_TRUE(conn.Query("USE `ZemtarDB`"));
  ExpectConverted(conn.get(), OldRows());
}

TEST_F(ImportTest, ACurrentDatabaseIsTakenOverAsItIs) {
  const std::string current = folder / "Data/Current";
  MakeCurrentDatabaseFolder(current, kOldSizeMB);
  Open();
  dialogs.ChooseFolder(current);
  dialogs.AnswerInput(Cp("БД Zemtar №1"));
  dialogs.AnswerYes();  // activate

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kActivationQuestion});
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort())) << "no temporary server";
  const platform::TIniFile kolvar(kolvar_ini::Path());
  EXPECT_EQ(kolvar.ReadString("DB1", "Path", ""), "Data/Current");
  EXPECT_EQ(kolvar.ReadString("DB1", "ReservedSpace", ""), std::to_string(kOldSizeMB));
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "Data/Current");

  ASSERT_TRUE(w->KolvarTimer->isActive()) << "the Yes starts the activation";
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("База данных \"БД Zemtar №1\" активизирована."));
  EXPECT_EQ(ActiveDBIndex, 0);
}

const char kTwoEntries[] =
    "[DataBases]\r\nCount=2\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\nReservedSpace=128\r\n"
    "[DB2]\r\nName=two\r\nPath=Data/DB2\r\nReservedSpace=256\r\n";

AnsiString ListChangedBox() {
  return Cp("Список баз данных был изменён вне этого окна:\n\"") + kolvar_ini::Path() +
         Cp("\"\n\nОкно перечитало список из файла, в файл ничего не записано.\nПовторите действие.");
}

// Another writer changes the list while the import runs: the import's entry
// is not added, the window shows the other writer's list, and the import
// ends as any other.
TEST_F(ImportTest, AListChangedDuringTheImportGetsNoEntryAndLosesNothing) {
  WriteFile(folder / "Kolvar.ini", kTwoEntries);
  const std::string current = folder / "Data/Current";
  MakeCurrentDatabaseFolder(current, kOldSizeMB);
  Open();
  dialogs.ChooseFolder(current);
  dialogs.AnswerInput("current");
  std::string changed;
  {
    FileSystemHook hook;  // while the import saves my.ini
    hook.Before(FileOp::Replace, "/DBServer/my_copy.ini", [&] {
      ChangeBehindTheWindow(ListChanges(0)[0]);
      changed = ReadFile(folder / "Kolvar.ini");
    });
    w->btnImportDBClick();
    ASSERT_TRUE(hook.Ran());
  }
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{ListChangedBox()});
  EXPECT_EQ(dialogs.messages()[0].caption, Cp("Предупреждение"));
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == changed);
  ASSERT_EQ(w->lbDBNames->Count(), 3);
  EXPECT_EQ(w->lbDBNames->Item(2), "added elsewhere");
  EXPECT_EQ(w->lbDBNames->ItemIndex(), 0);
  EXPECT_EQ(FromQ(w->edDBName->text()), "one");
  EXPECT_FALSE(w->KolvarTimer->isActive()) << "no activation was offered";
  ExpectCleanEnd();
}

// The same during a conversion: the box names the new folder, whence an
// import adds the converted database.
TEST_F(ImportTest, AListChangedDuringAConversionGetsNoEntryAndTheBoxNamesTheNewFolder) {
  WriteFile(folder / "Kolvar.ini", kTwoEntries);
  Open();
  const std::string old = CopyOfOldDatabase();
  OpenForServer(target.path());
  std::string changed;
  dialogs.OnMessage(kConversionQuestion, [&] {
    ChangeBehindTheWindow(ListChanges(0)[1]);
    changed = ReadFile(folder / "Kolvar.ini");
  });
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput("old");
  dialogs.AnswerYes();  // convert
  dialogs.ChooseFolder(target.path());

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(),
            (std::vector<AnsiString>{kConversionQuestion,
                                     ListChangedBox() + Cp("\n\nКонвертированная база данных осталась в папке\n\"") +
                                         target.path() + Cp("\";\nеё можно добавить в список импортом.")}));
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == changed);
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  EXPECT_EQ(w->lbDBNames->Item(0), "two");
  ExpectCleanEnd();
  EXPECT_TRUE(Exists(target / "zemtar1.dat")) << "the converted database stays";
}

TEST_F(ImportTest, DecliningTheConversionChangesNothing) {
  Open();
  dialogs.ChooseFolder(CopyOfOldDatabase());
  dialogs.AnswerInput("old");
  dialogs.AnswerNo();

  w->btnImportDBClick();

  const auto messages = dialogs.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, kConversionQuestion);
  EXPECT_EQ(messages[0].icon, vcl::MsgIcon::Question);
  EXPECT_EQ(messages[1].text, Cp("Операция импорта БД была отмена пользователем."));
  EXPECT_EQ(messages[1].caption, Cp("Уведомление"));
  EXPECT_EQ(messages[1].icon, vcl::MsgIcon::Information);
  ExpectCleanEnd();
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
}

TEST_F(ImportTest, AnOldDatabaseThatRefusesRootFails) {
  SetLegacyRootPassword("wrongpw");
  Open();
  dialogs.ChooseFolder(CopyOfOldDatabase());
  dialogs.AnswerInput("old");

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{Cp("Не удалось открыть указанную базу данных."), kImportFailure}));
  ExpectCleanEnd();
  EXPECT_TRUE(platform::ProcessesOfExecutable(ServerProgram()).empty()) << "every server program ended by force";
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped);
  EXPECT_EQ(w->lbDBNames->Count(), 0);
}

// Russian folder names, as the operators' are: the program folder, and the
// folder picked for the import.
class ImportInCyrillicFolders : public ImportTest {
 protected:
  ImportInCyrillicFolders() : ImportTest("kolvar-Зимтар") {}
};

TEST_F(ImportInCyrillicFolders, AFailedImportEndsTheTemporaryServerAndRestoresMyIni) {
  SetLegacyRootPassword("wrongpw");
  Open();
  const std::string old = CopyOfOldDatabase();
  dialogs.ChooseFolder(platform::FromSysPath(old));  // the browser answers in code page 1251
  dialogs.AnswerInput("old");

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{Cp("Не удалось открыть указанную базу данных."), kImportFailure}));
  EXPECT_NE(ReadServerLog(old).find("port: " + std::to_string(platform::TemporaryServerPort())), std::string::npos)
      << "the temporary server ran on the folder";
  ExpectCleanEnd();
  EXPECT_TRUE(platform::ProcessesOfExecutable(ServerProgram()).empty()) << "every server program ended by force";
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped);
}

TEST_F(ImportInCyrillicFolders, ACurrentDatabaseIsTakenOverAndActivated) {
  const std::string current = source / "Текущая БД";  // as the file system names it
  MakeCurrentDatabaseFolder(current, kOldSizeMB);
  Open();
  dialogs.ChooseFolder(platform::FromSysPath(current));
  dialogs.AnswerInput(Cp("Архив"));
  dialogs.AnswerYes();  // activate

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kActivationQuestion}) << "the owner's account let it in";
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  const platform::TIniFile kolvar(kolvar_ini::Path());
  EXPECT_EQ(kolvar.ReadString("DB1", "Path", ""), platform::FromSysPath(current)) << "kept in full, in code page 1251";
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("База данных \"Архив\" активизирована."));
}

// Kills the old database's server (SIGKILL), or stops it (SIGSTOP), once the
// first page of numbers has been copied (the gauge moves).
class SignalOldServerDuringCopy : public QObject {
 public:
  SignalOldServerDuringCopy(TfmMain& w, std::string oldFolder, int signal)
      : w_(w), oldFolder_(std::move(oldFolder)), signal_(signal) {
    w.pbDBSpace->installEventFilter(this);
  }
  // A stopped server goes on and ends with the object, should it still run.
  ~SignalOldServerDuringCopy() override {
    if (server > 0 && ProcessAlive(server)) {
      kill(server, SIGCONT);
      kill(server, SIGKILL);
      WaitForProcessEnd(server);
    }
  }
  pid_t server = -1;  // the server signalled

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && server < 0 && w_.pbDBSpace->Progress() > 0 &&
        FromQ(w_.lblDBStatus->text()) == Cp("Копирование номеров из протокола в новую БД...")) {
      server = ServerPid(oldFolder_);
      if (signal_ == SIGSTOP) {
        EXPECT_TRUE(StopProcess(server));
      } else {
        kill(server, signal_);
        WaitForProcessEnd(server);
      }
    }
    return false;
  }

 private:
  TfmMain& w_;
  std::string oldFolder_;
  int signal_;
};

// The conversion of `old` with its server killed, or stopped, at the copy's
// first gauge move: each table fails, then the conversion and the import;
// nothing is added and the import ends clean.
class ImportWithTheOldServerKilled : public ImportTest {
 protected:
  void Run(const std::string& old, int signal = SIGKILL) {
    OpenForServer(target.path());
    dialogs.ChooseFolder(old);
    dialogs.AnswerInput("old");
    dialogs.AnswerYes();
    dialogs.ChooseFolder(target.path());
    SignalOldServerDuringCopy killer(*w, old, signal);

    w->btnImportDBClick();

    ASSERT_GT(killer.server, 0);
    EXPECT_FALSE(ProcessAlive(killer.server)) << "the import ended the old database's server";
    const auto texts = MessageTexts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], kConversionQuestion);
    const AnsiString tables[] = {Cp("Не удалось скопировать распознанные номера из старой БД.\n\n["),
                                 Cp("Не удалось скопировать номера из списка сверки старой БД.\n\n["),
                                 Cp("Не удалось скопировать группы/расписания из старой БД.\n\n[")};
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(texts[1 + i].starts_with(tables[i])) << texts[1 + i];
      EXPECT_TRUE(texts[1 + i].ends_with("]"));
    }
    EXPECT_EQ(texts[4], Cp("Не удалось создать новую базу данных\nдля конвертации старой."));
    EXPECT_EQ(texts[5], kImportFailure);
    ExpectCleanEnd();
    EXPECT_TRUE(platform::ProcessesOfExecutable(ServerProgram()).empty());
    EXPECT_EQ(w->lbDBNames->Count(), 0);
    EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
  }
};

TEST_F(ImportWithTheOldServerKilled, AFailureInTheMiddleRestoresMyIniAndAddsNothing) {
  Open();
  Run(CopyOfOldDatabase());
}

TEST_F(ImportTest, AConversionWhoseMyIniCannotBeWrittenStartsNoServiceOnTheOldFolder) {
  Open();
  const std::string old = CopyOfOldDatabase();
  OpenForServer(target.path());
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput("old");
  dialogs.AnswerYes();
  dialogs.ChooseFolder(target.path());
  // The probe and the temporary server write my.ini first; the third write
  // points it at the new folder.
  FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "/DBServer/my.ini", EIO, 3);

  w->btnImportDBClick();

  EXPECT_EQ(faults.Failures(FileOp::Replace), 1);
  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{
                                kConversionQuestion,
                                Cp("Не удалось создать новую базу данных\nдля конвертации старой."), kImportFailure}));
  // A service started on the old folder beside the temporary server would
  // have left its failed start as the folder's last log.
  EXPECT_NE(ReadServerLog(old).find("ready for connections"), std::string::npos) << ReadServerLog(old);
  ExpectCleanEnd();
  EXPECT_TRUE(platform::ProcessesOfExecutable(ServerProgram()).empty());
  EXPECT_EQ(w->lbDBNames->Count(), 0);
}

// The service runs the active database while the operator imports: what the
// import refuses, or what fails in it, must not take that database down.
class ImportBesideARunningService : public ImportTest {
 protected:
  void SetUp() override {
    const std::string active = folder / "Data/Active";
    MakeCurrentDatabaseFolder(active, 128);
    WriteFile(folder / "Kolvar.ini",
              "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=active\r\nPath=Data/Active\r\n"
              "ReservedSpace=128\r\n");
    Open();
    ASSERT_TRUE(WaitForActivation(*w));
    ASSERT_TRUE(WaitForServiceState(4));
    ASSERT_TRUE(ServerAnswers());
    myIni = ReadFile(folder / "DBServer/my.ini");
    kolvarIni = ReadFile(folder / "Kolvar.ini");
  }

  static pid_t ServicePid() {
    platform::service::ServiceStatus status;
    platform::service::QueryServiceStatus(kDBServiceName, status);
    return static_cast<pid_t>(status.processId);
  }

  bool ServerAnswers() const {
    const Accounts accounts = ReadAccounts(folder.path());
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    return work && work.Query("USE `ZemtarDB`") && work.Scalar("SELECT 1") == "1";
  }

  std::string kolvarIni;
};

TEST_F(ImportBesideARunningService, RefusalsAndFailuresBeforeAnyServerLeaveTheServiceAsItRuns) {
  const pid_t service = ServicePid();
  const pid_t server = ServerPid(folder / "Data/Active");
  ASSERT_GT(service, 0);
  for (const std::string name : {"quote\"d", "back\\slash", "line\nfeed"}) {
    // A database folder in every other way.
    const std::string chosen = source / name;
    fs::create_directories(chosen + "/mysql");
    WriteFile(chosen + "/zemtar1.dat", std::string(2 * 1048576, '\0'));
    dialogs.Clear();
    dialogs.ChooseFolder(chosen);
    dialogs.AnswerInput("never asked");

    w->btnImportDBClick();

    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{Cp("Путь к папке содержит недопустимые символы (кавычки, "
                                                         "обратную косую черту или управляющие символы):\n\"") +
                                                      chosen + "\""})
        << name;
    EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(dialogs.shown().size(), 2u) << "the browser and the box, no name question";
    EXPECT_EQ(ServicePid(), service) << name;
    EXPECT_EQ(ServerPid(folder / "Data/Active"), server) << name;
    EXPECT_TRUE(ProcessAlive(server));
    EXPECT_TRUE(ServerAnswers()) << name;
    EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni) << name;
    EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni) << name;
    EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  }

  // A usable folder, but my.ini cannot be written for it.
  const std::string chosen = source / "usable";
  fs::create_directories(chosen + "/mysql");
  WriteFile(chosen + "/zemtar1.dat", std::string(2 * 1048576, '\0'));
  dialogs.Clear();
  dialogs.ChooseFolder(chosen);
  dialogs.AnswerInput("usable");
  {
    FaultyFileSystem faults;
    faults.Fail(FileOp::Replace, "DBServer/my.ini", ENOSPC, 1);  // the restore after it succeeds
    w->btnImportDBClick();
    EXPECT_EQ(faults.Failures(FileOp::Replace), 1);
  }
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kImportFailure});
  EXPECT_EQ(ServicePid(), service);
  EXPECT_EQ(ServerPid(folder / "Data/Active"), server);
  EXPECT_TRUE(ServerAnswers());
  EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni);
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni);
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  EXPECT_EQ(w->lbDBNames->Count(), 1);
}

// A current database whose entry cannot be written to the list: the list
// is the file's, and the service serves the active database again. Once the
// disk has room, the same import replaces the list once.
TEST_F(ImportBesideARunningService, AnEntryThatCannotBeWrittenChangesNothing) {
  const std::string current = folder / "Data/Current";
  MakeCurrentDatabaseFolder(current, kOldSizeMB);
  dialogs.ChooseFolder(current);
  dialogs.AnswerInput("current");
  int replaced = 0;
  {
    FaultyFileSystem faults;
    faults.Fail(FileOp::Replace, "/Kolvar.ini", ENOSPC);
    w->btnImportDBClick();
    replaced = faults.Successes(FileOp::Replace, "/Kolvar.ini");
  }
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(MessageTexts(),
            std::vector<AnsiString>{Cp("Не удалось записать список баз данных:\n\"") + kolvar_ini::Path() +
                                    Cp("\"\nПричина: нет места на диске.\n\nСписок не изменён.")});
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni);
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  EXPECT_EQ(w->lbDBNames->Item(0), "active");
  EXPECT_EQ(ActiveDBIndex, 0);
  ExpectCleanEnd();
  ASSERT_TRUE(WaitForServiceState(4));
  EXPECT_TRUE(ServerAnswers()) << "the active database is served again";

  dialogs.Clear();
  dialogs.ChooseFolder(current);
  dialogs.AnswerInput("current");
  dialogs.AnswerNo();  // no activation
  {
    FaultyFileSystem counted;
    w->btnImportDBClick();
    replaced = counted.Successes(FileOp::Replace, "/Kolvar.ini");
  }
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kActivationQuestion});
  EXPECT_EQ(w->lbDBNames->Count(), 2);
  EXPECT_EQ(kolvar_ini::Read(kolvar_ini::Path()).count, 2);
}

// The program that the import started as its temporary server, held at the
// moment a loaded machine can leave it: its server has written its start-up
// lines into the pipe, and the program, stopped, has not copied them into the
// log. The server waits to open the init file until its program is stopped;
// the service's servers, which read the same file, go on at once. Once its
// server has ended, the program goes on.
class HeldTemporaryProgram {
 public:
  HeldTemporaryProgram(const std::string& myIni, const std::string& serverProgram)
      : hold_(myIni), serverProgram_(fs::weakly_canonical(serverProgram)), watch_([this] { Watch(); }) {}
  ~HeldTemporaryProgram() {
    done_ = true;
    watch_.join();
  }

  // The program was stopped while its server started, and went on after the server had ended.
  bool heldAndContinued() const { return continued_; }

 private:
  // A server that waits to open the init file, and its program, which holds
  // a lifeline when the import started it.
  struct Waiting {
    pid_t server = -1;
    pid_t program = -1;
    bool temporary = false;
  };
  Waiting WaitingServer() const {
    for (const auto& [pid, stat] : platform::LiveProcesses())
      if (platform::ExecutableOf(stat.parent) == serverProgram_ && WaitsToOpenAPipe(pid)) {
        const std::string environment = ReadFile("/proc/" + std::to_string(stat.parent) + "/environ");
        return {pid, stat.parent, environment.find(platform::kLifelineVariable) != std::string::npos};
      }
    return {};
  }

  static bool Ended(pid_t pid) {
    const auto stat = platform::ReadProcessStat(pid);
    return !stat || stat->ended;
  }

  void Watch() {
    while (!done_) {
      const Waiting waiting = WaitingServer();
      if (waiting.server > 0 && !continued_ && waiting.temporary) Hold(waiting);
      else if (waiting.server > 0) LetGo();
      usleep(10000);
    }
  }

  void LetGo() {
    if (hold_.ServerWaiting()) hold_.Release();
  }

  void Hold(const Waiting& waiting) {
    const platform::ProcessHandle program(waiting.program);
    if (program.Signal(SIGSTOP) != 0) return;
    LetGo();
    while (!done_ && !Ended(waiting.server)) usleep(10000);
    program.Signal(SIGCONT);
    continued_ = true;
  }

  HeldStart hold_;
  const std::string serverProgram_;
  std::atomic<bool> done_{false};
  std::atomic<bool> continued_{false};
  std::thread watch_;
};

// The temporary server's lines reach the old folder's log, also when its
// program is stopped while the import ends it.
TEST_F(ImportBesideARunningService, AFailedImportEndsOnlyItsOwnServerAndStartsTheServiceAgain) {
  SetLegacyRootPassword("wrongpw");
  const std::string old = CopyOfOldDatabase();
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput("old");
  std::optional<HeldTemporaryProgram> held;
  held.emplace(folder / "DBServer/my.ini", ServerProgram());
  myIni = ReadFile(folder / "DBServer/my.ini");

  w->btnImportDBClick();

  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{Cp("Не удалось открыть указанную базу данных."), kImportFailure}));
  EXPECT_TRUE(held->heldAndContinued());
  EXPECT_NE(ReadServerLog(old).find("port: " + std::to_string(platform::TemporaryServerPort())), std::string::npos)
      << "the temporary server ran\n"
      << ReadServerLog(old);
  ASSERT_TRUE(WaitForServiceState(4)) << "its restart has read the init file";
  held.reset();
  ExpectCleanEnd();
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning) << "running again, as it was";
  EXPECT_TRUE(ServerAnswers());
  EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni);
  EXPECT_EQ(platform::ProcessesOfExecutable(ServerProgram()), std::vector<pid_t>{ServicePid()});
}

// The CHECKSUM TABLE figures of the old tables in `dataFolder`, read through a
// server of a program folder of its own.
std::vector<std::vector<std::optional<std::string>>> OldTableChecksums(const std::string& dataFolder) {
  TempDir scratch("kolvar-old-check");
  CopyBuiltProgramFolder(scratch.path());
  const int port = FreeLoopbackPort();
  PointMyIni(scratch.path(), dataFolder, kOldSizeMB, port);
  fs::remove(dataFolder + "/mysqld.err");
  ServerProgramProcess server(scratch.path());
  std::vector<std::vector<std::optional<std::string>>> sums;
  if (WaitForServerLog(dataFolder, "ready for connections", 120000)) {
    MysqlConnection root(port, "root", kLegacyRootPassword);
    if (root)
      sums = QueryRows(root.get(),
                       "CHECKSUM TABLE ZemtarDB.numbers, ZemtarDB.images, ZemtarDB.regnumbers, "
                       "ZemtarDB.regimages, ZemtarDB.groups EXTENDED");
    else ADD_FAILURE() << root.error();
  } else {
    ADD_FAILURE() << ReadServerLog(dataFolder);
  }
  server.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitForExit(120000));
  return sums;
}

// The first move of the gauge comes after a page was written; the next page
// was asked of the old server before that write began, so the kill falls
// while both servers are at work. Either way the next read fails.
TEST_F(ImportWithTheOldServerKilled,
       TheOldServerKilledDuringAnOverlappedCopyEndsTheImportAndLeavesTheOldDatabaseAsItWas) {
  Open();
  const std::string old = CopyOfOldDatabase();
  const auto before = OldTableChecksums(old);
  ASSERT_EQ(before.size(), 5u);

  Run(old);

  EXPECT_EQ(OldTableChecksums(old), before) << "the old database is only read";
}

// A server that stops answering, without closing its connections: the
// connection's timeouts end the copy's wait, and the import ends as when the
// server is gone, within about a minute.
TEST_F(ImportWithTheOldServerKilled, TheOldServerStoppedDuringTheCopyEndsTheImportWithinAMinute) {
  Open();
  const std::string old = CopyOfOldDatabase();
  const auto before = OldTableChecksums(old);
  ASSERT_EQ(before.size(), 5u);

  QElapsedTimer import;
  import.start();
  Run(old, SIGSTOP);
  EXPECT_LT(import.elapsed(), 60000) << "the import waited for the stopped server";

  EXPECT_EQ(OldTableChecksums(old), before) << "the old database is only read";
}

// Every path below `root` but the error log, links not followed.
std::vector<std::string> TreeWithoutLog(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename() != "zemtar_err.log") paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

AnsiString ProgramFolderRefusal(const std::string& chosen, const char* why) {
  return Cp("Эту папку нельзя использовать для базы данных:\n\"") + chosen + "\"\n\n" + Cp(why) +
         Cp("\n\nУкажите другую папку.");
}

// A database folder in every other way: "mysql" and a data file of 2 MB.
void PlantDatabase(const std::string& folder) {
  fs::create_directories(folder + "/mysql");
  WriteFile(folder + "/zemtar1.dat", std::string(2 * 1048576, '\0'));
}

// The program folder as an earlier fault left it (a database converted into
// it), its server's folder and a link to a folder inside that: none of them
// is imported, and the running service, my.ini and the list stay as they are.
TEST_F(ImportBesideARunningService, AFolderOfTheProgramIsRefusedAsTheSourceBeforeAnythingChanges) {
  PlantDatabase(folder.path());
  PlantDatabase(folder / "DBServer/old");
  fs::create_directory_symlink(folder / "DBServer/old", source / "linked");
  const pid_t service = ServicePid();
  struct Case {
    std::string chosen;
    const char* why;
  };
  for (const Case& c :
       {Case{folder.path(), "Это папка программы."},
        Case{folder / "DBServer/old", "Это папка сервера БД программы (DBServer) или папка внутри неё."},
        Case{source / "linked", "Это папка сервера БД программы (DBServer) или папка внутри неё."},
        Case{"/", "В ней находится папка программы."}}) {
    const std::vector<std::string> before = TreeWithoutLog(folder.path());
    dialogs.Clear();
    dialogs.ChooseFolder(c.chosen);
    dialogs.AnswerInput("never asked");

    w->btnImportDBClick();

    ASSERT_EQ(MessageTexts(), std::vector<AnsiString>{ProgramFolderRefusal(c.chosen, c.why)}) << c.chosen;
    EXPECT_EQ(dialogs.messages()[0].caption, Cp("Ошибка"));
    EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(dialogs.messages()[0].owner, "fmMain");
    EXPECT_EQ(dialogs.shown().size(), 2u) << "the browser and the box, no name question";
    EXPECT_EQ(ServicePid(), service) << c.chosen;
    EXPECT_TRUE(ServerAnswers()) << c.chosen;
    EXPECT_EQ(TreeWithoutLog(folder.path()), before) << c.chosen;
    EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni) << c.chosen;
    EXPECT_TRUE(ReadFile(folder / "Kolvar.ini") == kolvarIni) << c.chosen;
  }
  EXPECT_EQ(w->lbDBNames->Count(), 1);
}

// The conversion's browser opens in the program folder: one Return there, or
// a folder of its server, is refused, and the import ends as a failed one
// with nothing written into the program folder and no entry added.
TEST_F(ImportTest, AConversionIntoAFolderOfTheProgramIsRefused) {
  Open();
  fs::create_directories(folder / "DBServer/new");
  struct Case {
    std::string chosen;
    const char* why;
  };
  const std::vector<Case> cases = {
      {folder.path(), "Это папка программы."},
      {folder / "DBServer/new", "Это папка сервера БД программы (DBServer) или папка внутри неё."}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string old = CopyOfOldDatabase(OldDatabaseTemplate(), "old" + std::to_string(i));
    const std::vector<std::string> before = TreeWithoutLog(folder.path());
    dialogs.Clear();
    dialogs.ChooseFolder(old);
    dialogs.AnswerInput("old");
    dialogs.AnswerYes();  // convert
    dialogs.ChooseFolder(c.chosen);

    w->btnImportDBClick();

    const auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 7u) << c.chosen;
    EXPECT_EQ(shown[3].kind, "browse");
    EXPECT_EQ(shown[3].initial, folder.path()) << "the browser opens in the program folder";
    EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{
                                  kConversionQuestion, ProgramFolderRefusal(c.chosen, c.why),
                                  Cp("Не удалось создать новую базу данных\nдля конвертации старой."), kImportFailure}))
        << c.chosen;
    EXPECT_EQ(TreeWithoutLog(folder.path()), before) << c.chosen << ": nothing written into the program folder";
    ExpectCleanEnd();
    EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << "the service was not started for it";
    EXPECT_EQ(w->lbDBNames->Count(), 0);
    EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
  }
}

// A conversion target inside another database's folder (a listed one, or
// the old database being converted) or in a second name of DBServer (a bind
// mount of the program folder) is refused with its box; the import ends as a
// failed one, nothing is written there, and the list stays as it was.
TEST_F(ImportTest, AConversionIntoAnotherDatabaseOrABindOfTheServerFolderIsRefused) {
  const std::string listed = target / "listed";
  fs::create_directories(listed + "/inner");
  const std::string kolvarIni = "[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=Listed\r\nPath=" + listed +
                                "\r\nReservedSpace=256\r\n";
  WriteFile(folder / "Kolvar.ini", kolvarIni);
  const BindMount program(folder.path());
  ASSERT_TRUE(program.mounted()) << program.error();
  Open();
  const char* const kInside = "Она находится внутри папки другой базы данных.";
  struct Case {
    std::string chosen;  // "" for a folder in the old database
    const char* why;
  };
  const Case cases[] = {
      {listed + "/inner", kInside},
      {"", kInside},
      {program / "DBServer/new", "Это папка сервера БД программы (DBServer) или папка внутри неё."},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string old = CopyOfOldDatabase(OldDatabaseTemplate(), "old" + std::to_string(i));
    const std::string chosen = cases[i].chosen.empty() ? old + "/converted" : cases[i].chosen;
    if (cases[i].chosen.empty()) fs::create_directory(chosen);
    SCOPED_TRACE(chosen);
    const std::vector<std::string> before = TreeWithoutLog(folder.path());
    dialogs.Clear();
    dialogs.ChooseFolder(old);
    dialogs.AnswerInput("old");
    dialogs.AnswerYes();  // convert
    dialogs.ChooseFolder(chosen);

    w->btnImportDBClick();

    EXPECT_EQ(
        MessageTexts(),
        (std::vector<AnsiString>{kConversionQuestion, ProgramFolderRefusal(chosen, cases[i].why),
                                 Cp("Не удалось создать новую базу данных\nдля конвертации старой."), kImportFailure}));
    EXPECT_EQ(TreeWithoutLog(folder.path()), before) << "nothing written into the program folder";
    EXPECT_FALSE(Exists(chosen + "/mysql"));
    ExpectCleanEnd();
    EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << "the service was not started for it";
    EXPECT_EQ(w->lbDBNames->Count(), 1);
    EXPECT_EQ(ReadFile(folder / "Kolvar.ini"), kolvarIni);
  }
}

// A folder whose name code page 1251 cannot hold is refused as the import's
// source and as the conversion's new folder, and never taken for the folder
// "?" that its name would become, which holds a database of its own.
TEST_F(ImportTest, AFolderWhoseNameCodePage1251CannotHoldIsRefused) {
  Open();
  const AnsiString refusal = Cp("В имени выбранной папки есть символы, которых нет в кодировке Windows-1251:");
  TempDir parent("kolvar-names");
  const std::string unnameable = parent / "中", lookalike = parent / "?";
  fs::copy(CopyOfOldDatabase(), unnameable, fs::copy_options::recursive);
  fs::copy(CopyOfOldDatabase(OldDatabaseTemplate(), "lookalike"), lookalike, fs::copy_options::recursive);

  // As the source: refused before anything else is asked.
  dialogs.Clear();
  dialogs.ChooseUnicodeFolder(QString::fromStdString(unnameable));
  w->btnImportDBClick();
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[0].kind, "browse");
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_TRUE(MessageTexts()[0].starts_with(refusal)) << MessageTexts()[0];
  EXPECT_EQ(w->lbDBNames->Count(), 0);

  // As the conversion's new folder: refused, and the import fails.
  fs::remove_all(lookalike);
  fs::create_directory(lookalike);
  dialogs.Clear();
  dialogs.ChooseFolder(CopyOfOldDatabase(OldDatabaseTemplate(), "old2"));
  dialogs.AnswerInput("old");
  dialogs.AnswerYes();  // convert
  dialogs.ChooseUnicodeFolder(QString::fromStdString(parent / "新"));
  fs::create_directory(parent / "新");
  w->btnImportDBClick();
  const std::vector<AnsiString> texts = MessageTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], kConversionQuestion);
  EXPECT_TRUE(texts[1].starts_with(refusal)) << texts[1];
  EXPECT_EQ(texts[2], Cp("Не удалось создать новую базу данных\nдля конвертации старой."));
  EXPECT_EQ(texts[3], kImportFailure);
  ExpectCleanEnd();
  EXPECT_TRUE(fs::is_empty(lookalike)) << "the folder \"?\" is not used";
  EXPECT_TRUE(fs::is_empty(parent / "新"));
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
}

// Runs `action` once DBServer/my_copy.ini has been removed: the import has
// put my.ini back and is about to start the service again.
class OnMyIniRestored : public platform::FileSystem {
 public:
  explicit OnMyIniRestored(std::function<void()> action) : action_(std::move(action)) {}
  int Remove(const fs::path& path) override {
    const int rc = FileSystem::Remove(path);
    if (action_ && path.native().ends_with("/DBServer/my_copy.ini")) std::exchange(action_, {})();
    return rc;
  }

 private:
  std::function<void()> action_;
  platform::ScopedFileSystem installed_{*this};
};

const AnsiString kNotServedAgain =
    Cp("После импорта не удалось снова запустить службу \"Zemtar DB Server\"\nс активной базой данных \"active\".\n\n"
       "Запустите службу в окне \"Служба...\".");

// The import runs, and the service that served the active database does not
// serve it afterwards: its start is refused, or its server fails on the
// folder. The import tells so instead of its success, the status line is
// maroon, the sound imported database joins the list all the same, and once
// the cause is gone the service serves the active database again.
TEST_F(ImportBesideARunningService, AnImportAfterWhichTheActiveDatabaseIsNotServedAgainSaysSo) {
  const std::string current = folder / "Data/Current";
  MakeCurrentDatabaseFolder(current, kOldSizeMB);
  const std::string active = folder / "Data/Active";
  struct Case {
    const char* what;
    std::function<void()> cause, remedy;
  };
  std::optional<svc::ServiceDatabaseLock> lock;
  const std::vector<Case> cases = {
      {"the start refused while another holds the service database", [&] { ASSERT_TRUE(lock.emplace().Locked()); },
       [&] { lock.reset(); }},
      {"the server finds no database in the folder", [&] { fs::rename(active + "/mysql", active + "/mysql.away"); },
       [&] { fs::rename(active + "/mysql.away", active + "/mysql"); }},
  };
  int entries = 1;
  for (const Case& c : cases) {
    dialogs.Clear();
    dialogs.ChooseFolder(current);
    dialogs.AnswerInput("current");
    dialogs.AnswerYes();  // would activate it, were it asked
    {
      OnMyIniRestored restored(c.cause);
      w->btnImportDBClick();
    }
    ++entries;
    EXPECT_EQ(MessageTexts(),
              std::vector<AnsiString>{
                  Cp("База данных импортирована и добавлена в список\nиспользуемых баз данных.\n\n") + kNotServedAgain})
        << c.what;
    EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Ошибка при активизации базы данных \"active\"")) << c.what;
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
    EXPECT_FALSE(w->KolvarTimer->isActive()) << c.what << ": nothing activated";
    ASSERT_EQ(w->lbDBNames->Count(), entries) << c.what;
    EXPECT_EQ(kolvar_ini::Read(kolvar_ini::Path()).count, entries);
    EXPECT_EQ(ActiveDBIndex, 0);
    EXPECT_NE(ReadFile(zemtar_log::LogPath()).find("does not serve its database again"), std::string::npos) << c.what;
    EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni) << c.what;
    ASSERT_TRUE(WaitForServiceState(svc::kStopped)) << c.what;

    c.remedy();
    ASSERT_TRUE(StartServiceByName(kDBServiceName, true)) << c.what;
    EXPECT_TRUE(ServerAnswers()) << c.what << ": the active database is served again";
  }

  // A failed import whose restart is refused says both.
  SetLegacyRootPassword("wrongpw");
  dialogs.Clear();
  dialogs.ChooseFolder(CopyOfOldDatabase());
  dialogs.AnswerInput("old");
  {
    OnMyIniRestored restored(cases[0].cause);
    w->btnImportDBClick();
  }
  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{Cp("Не удалось открыть указанную базу данных."), kImportFailure,
                                                     kNotServedAgain}));
  EXPECT_EQ(w->lbDBNames->Count(), entries);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  cases[0].remedy();
}

}  // namespace
