// An import cut short by the manager's death: its temporary server ends by
// itself, the next start ends what is left and says what it found, and no
// later import takes a server it did not start for its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "manager/ImportRecord.h"
#include "manager/LocalServer.h"
#include "platform/SysPath.h"
#include "tests/manager/ImportFixture.h"
#include "tests/support/MainWindowWait.h"

using namespace testing_support;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// A second old database, with rows of its own.
const OldContents& OtherOldRows() {
  static const OldContents contents = SampleOldContents(23, 700, 5);
  return contents;
}

const std::string& OtherOldDatabaseTemplate() {
  static const std::string folder = MakeOldDatabaseTemplate(OtherOldRows());
  return folder;
}

// A copy's log is its template's: a server started on it must not be taken
// for ready by the template's lines.
std::string WithoutLog(const std::string& folder) {
  fs::remove(folder + "/mysqld.err");
  return folder;
}

bool Eventually(const std::function<bool()>& done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The manager killed in the middle of an import (ImportCrashChild.cpp); true
// when it died by SIGKILL, as it should.
bool RunKilledImport(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::string(KOLVAR_BIN_DIR) + "/kolvar_import_child"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

const AnsiString kInterrupted = Cp("Предыдущий импорт базы данных был прерван.");

TEST_F(ImportTest, AManagerKilledAtTheConversionQuestionLeavesNothingThatALaterImportTakes) {
  const std::string a = CopyOfOldDatabase();
  const std::string b = CopyOfOldDatabase(OtherOldDatabaseTemplate(), "other");
  ASSERT_TRUE(RunKilledImport({folder.path(), a, "question"}));
  EXPECT_TRUE(Exists(folder / "DBServer/import.ini")) << "the import recorded its temporary server";
  // The temporary server follows its manager within a few seconds.
  EXPECT_TRUE(Eventually([&] { return platform::ProcessesOfExecutable(ServerProgram()).empty(); }, 15000));
  EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort()));
  EXPECT_NE(ReadServerLog(a).find("the program that started the server has ended"), std::string::npos)
      << ReadServerLog(a);

  Open();  // the next start
  ASSERT_EQ(startMessages.size(), 1u);
  EXPECT_EQ(startMessages[0].text, kInterrupted) << "no conversion had begun, no server was left";
  EXPECT_EQ(startMessages[0].caption, Cp("Предупреждение"));
  EXPECT_FALSE(Exists(folder / "DBServer/import.ini"));
  EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni);

  // An import of another old folder converts that folder's own rows.
  dialogs.Clear();
  OpenForServer(target.path());
  dialogs.ChooseFolder(b);
  dialogs.AnswerInput("other");
  dialogs.AnswerYes();
  dialogs.ChooseFolder(target.path());
  dialogs.AnswerNo();
  w->btnImportDBClick();
  ASSERT_EQ(MessageTexts(), (std::vector<AnsiString>{kConversionQuestion, kActivationQuestion}));
  ExpectCleanEnd();
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_TRUE(WaitForServiceState(platform::service::kRunning));
  const Accounts accounts = ReadAccounts(folder.path());
  MysqlConnection conn(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  ASSERT_TRUE(conn) << conn.error();
  ASSERT_TRUE(conn.Query("SET NAMES cp1251"));
  ASSERT_TRUE(conn.Query("USE `ZemtarDB`"));
  ExpectConverted(conn.get(), OtherOldRows());
}

TEST_F(ImportTest, AConversionCutShortIsNamedAtTheNextStartAndItsFolderKept) {
  const std::string a = CopyOfOldDatabase();
  OpenForServer(target.path());
  ASSERT_TRUE(RunKilledImport({folder.path(), a, "copy", target.path()}));
  ASSERT_TRUE(Exists(target / "zemtar1.dat")) << "the conversion had begun filling the folder";
  // The database's own files; the server's run files come and go with it.
  const auto databaseFiles = [&] {
    std::vector<std::string> files;
    for (const char* folderName : {"mysql", "zemtardb"})
      for (const auto& entry : fs::directory_iterator(target / folderName))
        files.push_back(std::string(folderName) + "/" + entry.path().filename().string());
    std::sort(files.begin(), files.end());
    files.push_back("zemtar1.dat:" + std::to_string(fs::file_size(target / "zemtar1.dat")));
    return files;
  };
  const auto made = databaseFiles();
  ASSERT_GT(made.size(), 3u);

  Open();
  ASSERT_EQ(startMessages.size(), 1u);
  const AnsiString text = startMessages[0].text;
  EXPECT_TRUE(text.starts_with(kInterrupted)) << text;
  EXPECT_NE(text.find(Cp("незавершённая база данных")), std::string::npos) << text;
  EXPECT_NE(text.find("\"" + target.path() + "\""), std::string::npos) << "the folder is named: " << text;
  EXPECT_EQ(databaseFiles(), made) << "the folder is never deleted";
  EXPECT_FALSE(Exists(folder / "DBServer/import.ini"));
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  EXPECT_EQ(GetServiceState(kDBServiceName), platform::service::kStopped)
      << "no longer serving the unfinished database";
  EXPECT_TRUE(Eventually([&] { return platform::ProcessesOfExecutable(ServerProgram()).empty(); }, 15000));
  EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort()));
}

// A conversion that has finished its copy but whose import was killed before
// the new database joined the list: just after the copy, or once my.ini was
// put back to start the service again. The next start names the folder, no
// server serves it, and an import of that folder lists the whole database.
TEST_F(ImportTest, AFinishedConversionLeftOutOfTheListIsNamedAtTheNextStart) {
  const AnsiString convertedNote =
      Cp("\n\nКонвертация была завершена, но база данных не добавлена в список.\nОна находится в папке\n\"");
  int entries = 0;
  for (const char* point : {"copied", "restart"}) {
    SCOPED_TRACE(point);
    w.reset();
    dialogs.Clear();
    const std::string old = CopyOfOldDatabase(OldDatabaseTemplate(), std::string("old-") + point);
    const std::string newFolder = target / point;
    fs::create_directory(newFolder);
    OpenForServer(target.path());
    OpenForServer(newFolder);
    ASSERT_TRUE(RunKilledImport({folder.path(), old, point, newFolder}));

    Open();
    ASSERT_EQ(startMessages.size(), 1u);
    const AnsiString text = startMessages[0].text;
    EXPECT_TRUE(text.starts_with(kInterrupted)) << text;
    EXPECT_NE(text.find(convertedNote + newFolder + Cp("\";\nеё можно добавить в список импортом.")), std::string::npos)
        << text;
    EXPECT_EQ(text.find(Cp("незавершённая")), std::string::npos) << "the database is whole: " << text;
    EXPECT_FALSE(Exists(folder / "DBServer/import.ini"));
    EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
    EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni);
    EXPECT_EQ(GetServiceState(kDBServiceName), platform::service::kStopped) << "nothing serves a folder in no list";

    // The folder the box names holds the converted database, which an import lists.
    dialogs.ChooseFolder(newFolder);
    dialogs.AnswerInput("converted");
    dialogs.AnswerNo();  // no activation
    w->btnImportDBClick();
    EXPECT_EQ(MessageTexts(), std::vector<AnsiString>{kActivationQuestion});
    EXPECT_EQ(w->lbDBNames->Count(), ++entries);
    ExpectCleanEnd();
  }
}

TEST_F(ImportTest, AServerAlreadyOnTheTemporaryPortStopsTheImportBeforeItIsUsed) {
  // Another old database served on the temporary port, as a server left
  // behind would serve it, that lets the legacy account in.
  TempDir other("kolvar-other-program");
  CopyBuiltProgramFolder(other.path());
  const std::string a = WithoutLog(CopyOfOldDatabase(OtherOldDatabaseTemplate(), "left"));
  PointMyIni(other.path(), a, kOldSizeMB, platform::TemporaryServerPort());
  ServerProgramProcess foreign(other.path());
  ASSERT_TRUE(WaitForServerLog(a, "ready for connections")) << ReadServerLog(a);
  const pid_t foreignServer = ServerPid(a);

  Open();
  const std::string b = CopyOfOldDatabase();
  dialogs.ChooseFolder(b);
  dialogs.AnswerInput("b");
  dialogs.AnswerYes();
  w->btnImportDBClick();

  const AnsiString portBox = Cp("Порт ") + std::to_string(platform::TemporaryServerPort()) +
                             Cp(" (127.0.0.1), нужный временному серверу БД для открытия\nстарой базы данных, "
                                "занят другой программой.\n\nОсвободите его и повторите импорт.");
  EXPECT_EQ(MessageTexts(), (std::vector<AnsiString>{portBox, kImportFailure})) << "no conversion question";
  EXPECT_EQ(ReadServerLog(b).find("port: " + std::to_string(platform::TemporaryServerPort())), std::string::npos)
      << "no temporary server was started on the folder";
  EXPECT_TRUE(ReadFile(folder / "DBServer/my.ini") == myIni);
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
  EXPECT_FALSE(Exists(folder / "DBServer/import.ini"));
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
  EXPECT_TRUE(ProcessAlive(foreignServer)) << "the other server is not the import's to end";
  EXPECT_TRUE(ListeningOnLoopback(platform::TemporaryServerPort()));
}

// The temporary server as a stand-in manager starts it: in a child process
// that reports the pid and then waits to be killed.
pid_t StartTemporaryServerInChild(pid_t& serverPid) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    TemporaryServer server;
    const pid_t pid = server.Start() ? server.pid() : -1;
    if (write(report[1], &pid, sizeof pid) != sizeof pid) _exit(2);
    for (;;) pause();
  }
  close(report[1]);
  serverPid = -1;
  if (read(report[0], &serverPid, sizeof serverPid) != sizeof serverPid) serverPid = -1;
  close(report[0]);
  return child;
}

TEST_F(ImportTest, ATemporaryServerShutsItselfDownWhenItsManagerDies) {
  const std::string a = WithoutLog(CopyOfOldDatabase());
  PointMyIni(folder.path(), a, kOldSizeMB, platform::TemporaryServerPort());
  pid_t server = -1;
  const pid_t manager = StartTemporaryServerInChild(server);
  ASSERT_GT(manager, 0);
  ASSERT_GT(server, 0);
  ASSERT_TRUE(WaitForServerLog(a, "ready for connections")) << ReadServerLog(a);
  MysqlConnection root(platform::TemporaryServerPort(), "root", kLegacyRootPassword);
  ASSERT_TRUE(root) << root.error();

  kill(manager, SIGKILL);
  waitpid(manager, nullptr, 0);
  EXPECT_TRUE(Eventually([&] { return !ProcessAlive(server); }, 10000)) << "ended within a few seconds";
  EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort()));
  const std::string log = ReadServerLog(a);
  EXPECT_NE(log.find("the program that started the server has ended"), std::string::npos) << log;
  EXPECT_NE(log.find("the server has shut down on request"), std::string::npos) << "a clean shutdown: " << log;
}

ImportRecord RecordOf(pid_t pid) {
  const auto stat = platform::ReadProcessStat(pid);
  return ImportRecord{pid, stat ? stat->startTime : 0, platform::ExecutableOf(pid), {}, {}};
}

TEST_F(ImportTest, TheNextStartEndsTheRecordedTemporaryServerAndNoOther) {
  // A temporary server left running (without a lifeline, as one of an older
  // manager would be) on the temporary port.
  const std::string a = WithoutLog(CopyOfOldDatabase());
  PointMyIni(folder.path(), a, kOldSizeMB, platform::TemporaryServerPort());
  ServerProgramProcess left(folder.path());
  ASSERT_TRUE(WaitForServerLog(a, "ready for connections")) << ReadServerLog(a);
  const ImportRecord leftRecord = RecordOf(left.pid());
  ASSERT_TRUE(WriteImportRecord(leftRecord));
  const InterruptedImport found = FinishInterruptedImport();
  EXPECT_TRUE(found.found);
  EXPECT_TRUE(found.serverEnded);
  EXPECT_TRUE(left.WaitForExit(1000)) << "ended before the start went on";
  EXPECT_NE(ReadServerLog(a).find("the server has shut down on request"), std::string::npos) << ReadServerLog(a);
  EXPECT_FALSE(ListeningOnLoopback(platform::TemporaryServerPort()));
  EXPECT_FALSE(Exists(folder / "DBServer/import.ini"));

  // Now another program folder's server holds the temporary port: no record
  // leads to it, whatever it names.
  TempDir other("kolvar-other-program");
  CopyBuiltProgramFolder(other.path());
  const std::string b = WithoutLog(CopyOfOldDatabase(OtherOldDatabaseTemplate(), "other"));
  PointMyIni(other.path(), b, kOldSizeMB, platform::TemporaryServerPort());
  ServerProgramProcess unrelated(other.path());
  ASSERT_TRUE(WaitForServerLog(b, "ready for connections")) << ReadServerLog(b);
  ImportRecord laterStart = RecordOf(unrelated.pid());
  laterStart.serverStartTime += 1;  // the id now names a later process
  laterStart.serverExecutable = ServerProgram();
  ImportRecord underThisFoldersName = RecordOf(unrelated.pid());
  underThisFoldersName.serverExecutable = ServerProgram();
  const struct {
    const char* what;
    ImportRecord record;
  } untouched[] = {
      {"the leftover, ended before", leftRecord},
      {"another program folder's server", RecordOf(unrelated.pid())},
      {"its pid under this folder's program", underThisFoldersName},
      {"another start time", laterStart},
      {"init", RecordOf(1)},
  };
  for (const auto& c : untouched) {
    ASSERT_TRUE(WriteImportRecord(c.record)) << c.what;
    const InterruptedImport again = FinishInterruptedImport();
    EXPECT_TRUE(again.found) << c.what;
    EXPECT_FALSE(again.serverEnded) << c.what;
    EXPECT_FALSE(Exists(folder / "DBServer/import.ini")) << c.what;
    EXPECT_TRUE(ProcessAlive(unrelated.pid())) << c.what;
    EXPECT_TRUE(ListeningOnLoopback(platform::TemporaryServerPort())) << c.what;
  }
}

TEST_F(ImportTest, ATemporaryServerIsUsedOnlyWhenItServesTheFolderAsTheImportsOwnProcess) {
  const std::string a = CopyOfOldDatabase();
  const std::string b = WithoutLog(CopyOfOldDatabase(OtherOldDatabaseTemplate(), "other"));
  TempDir other("kolvar-other-program");
  CopyBuiltProgramFolder(other.path());
  const int foreignPort = FreeLoopbackPort();
  PointMyIni(other.path(), b, kOldSizeMB, foreignPort);
  ServerProgramProcess foreign(other.path());
  ASSERT_TRUE(WaitForServerLog(b, "ready for connections")) << ReadServerLog(b);

  PointMyIni(folder.path(), a, kOldSizeMB, platform::TemporaryServerPort());
  TemporaryServer own;
  ASSERT_TRUE(own.Start());
  const MysqlHandle ownServer = own.Connect(platform::TemporaryServerPort(), "root", kLegacyRootPassword, 60000);
  ASSERT_TRUE(ownServer);
  const AnsiString folderA = platform::FromSysPath(a), folderB = platform::FromSysPath(b);
  EXPECT_EQ(own.WhyNotServing(ownServer.get(), folderA), "");
  EXPECT_NE(own.WhyNotServing(ownServer.get(), folderB).find("serves"), std::string::npos)
      << "the right process, another folder";

  const MysqlHandle foreignServer = ConnectLocalServer(foreignPort, "root", kLegacyRootPassword);
  ASSERT_TRUE(foreignServer);
  EXPECT_NE(own.WhyNotServing(foreignServer.get(), folderB).find("not the one this import started"), std::string::npos)
      << "the right folder, another process";
  own.EndByForce(10000);
}

}  // namespace
