// The main road with the real server program, the service layer and the main
// window: create a database, watch its space being reserved, see it active,
// start again, remove it.
#include <gtest/gtest.h>
#include <mysql.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "manager/AllocationWatch.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/LaidOutMyIni.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"
#include "platform/IniFile.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/QtText.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;
namespace svc = platform::service;

namespace {

// The real environment; every sleep of the window thread notes the status
// line as it stands then.
class StatusRecordingEnv : public platform::Env {
 public:
  // Records the status text before every sleep so that a message the window shows only for a while
  // during the space reservation can be checked afterwards. Nothing is recorded while no main
  // window exists.
  void SleepMs(int ms) override {
    if (fmMain) seen.push_back(FromQ(fmMain->lblDBStatus->text()));
    platform::Env::SleepMs(ms);
  }
  // Status texts in the order they were seen; the first test clears the list before it shows the
  // window a second time.
  std::vector<AnsiString> seen;
};

// Exact match against any recorded text, in any position.
bool Seen(const std::vector<AnsiString>& texts, const AnsiString& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class ActivationTest : public ::testing::Test {
 protected:
  // The prefix names the temporary program folder, so a derived fixture can put Cyrillic
  // characters into the program's own path.
  explicit ActivationTest(const std::string& programFolderPrefix = "kolvar-program")
      : folder(true, programFolderPrefix) {}
  // The destructor body runs before the members are destroyed, so the service is stopped and
  // deleted while the program folder it runs from still exists. A service that was never
  // registered is left alone, so a test that fails early does not fail again here.
  ~ActivationTest() override {
    if (GetServiceState(kDBServiceName) != svc::kErrorServiceDoesNotExist) {
      StopServiceByName(kDBServiceName, true);
      DeleteServiceByName(kDBServiceName);
    }
  }

  ProgramFolderFixture folder;
  ScriptedDialogs dialogs;
  StatusRecordingEnv env;
  // Takes env, which is declared above it, so env is constructed before it and destroyed after it.
  platform::ScopedEnv scopedEnv{env};
};

TEST_F(ActivationTest, CreateActivateRestartAndRemove) {
  TempDir data("kolvar-db");
  OpenForServer(data.path());
  auto w = std::make_unique<TfmMain>();
  w->show();
  ASSERT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << "the start-up check registers the service";

  // Dialog answers are queued before the clicks that ask for them: the folder browser opened by
  // btnDBFolderClick gets data.path(), and the yes goes to the question that follows the apply.
  dialogs.ChooseFolder(data.path());
  dialogs.AnswerYes();  // activate the new database
  w->btnCreateDBClick();
  w->btnDBFolderClick();
  // The reserve is in megabytes: 256 gives 256 * 1048576 = 268435456 bytes of data files further
  // down, and zemtar1.dat:256M in my.ini.
  w->edReservSpace->SetText("256");
  w->btnCreateDBApplyClick();
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  // The timer must already be running when the apply returns; WaitForActivation then waits until
  // the activation ends.
  ASSERT_TRUE(w->KolvarTimer->isActive());
  ASSERT_TRUE(WaitForActivation(*w));

  // The first database gets this default name; the expected status text and the DB1 Name key below
  // are built from it.
  const AnsiString name = Cp("БД Zemtar №1");
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("База данных \"") + name + Cp("\" активизирована."));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen);
  EXPECT_EQ(w->pbDBSpace->Progress(), w->pbDBSpace->MaxValue());
  // This message stands only while the space is being reserved, so it is looked up in the texts
  // noted during sleeps, not in the final label.
  EXPECT_TRUE(Seen(env.seen, Cp("Выделение места на диске для базы данных...")));
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning);
  // ActiveDBIndex counts from zero: the single entry has index 0, while its ini section is DB1.
  EXPECT_EQ(ActiveDBIndex, 0);
  EXPECT_FALSE(w->btnActivate->isEnabled());
  EXPECT_EQ(DataFilesSize(data.path()), 256ll * 1048576);

  // DataBases holds the entry count and the active index; each entry has its own section, DB1 for
  // the first.
  const platform::TIniFile kolvar(kolvar_ini::Path());
  EXPECT_EQ(kolvar.ReadInteger("DataBases", "Count", 0), 1);
  EXPECT_EQ(kolvar.ReadInteger("DataBases", "ActiveDBIndex", -1), 0);
  EXPECT_EQ(kolvar.ReadString("DB1", "Name", ""), name);
  EXPECT_EQ(kolvar.ReadString("DB1", "Path", ""), data.path());
  EXPECT_EQ(kolvar.ReadString("DB1", "ReservedSpace", ""), "256");
  const platform::TIniFile myIni(folder / "DBServer/my.ini");
  // The port is the test's service port; the laid-out file carries 3307, which the activation
  // replaces.
  EXPECT_EQ(myIni.ReadString("mysqld", "port", ""), std::to_string(platform::ServicePort()));
  EXPECT_EQ(myIni.ReadString("mysqld", "datadir", ""), data.path() + "/");
  EXPECT_EQ(myIni.ReadString("mysqld", "innodb_data_file_path", ""), "zemtar1.dat:256M");

  const Accounts accounts = ReadAccounts(folder.path());
  {
    // Connecting with the work account and selecting ZemtarDB shows that the database exists on
    // the running server, not only its files. The braces close the connection before the window is
    // replaced.
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    ASSERT_TRUE(work) << work.error();
    EXPECT_TRUE(work.Query("USE `ZemtarDB`")) << work.error();
  }

  // The next start of the program activates the same database again.
  w.reset();
  env.seen.clear();
  w = std::make_unique<TfmMain>();
  w->show();
  // Checked right after show: the restart begins the activation at once and shows this navy text
  // until it ends.
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Активация заново базы данных \"") + name + "\"...");
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clNavy);
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("База данных \"") + name + Cp("\" активизирована."));
  EXPECT_EQ(w->pbDBSpace->Progress(), w->pbDBSpace->MaxValue());
  EXPECT_TRUE(WaitForServiceState(svc::kRunning));

  // Removing the active entry stops the service.
  w->lbDBNames->SetItemIndex(0);
  // Selecting the entry and then clicking it makes it the current entry, as an operator would,
  // before it is deleted.
  w->lbDBNamesClick();
  w->btnDeleteDBClick();
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Нет активизированной БД."));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(ActiveDBIndex, -1);
  EXPECT_TRUE(WaitForServiceState(svc::kStopped));
  EXPECT_TRUE(Exists(data / "zemtar1.dat")) << "the files stay on disk";
}

// A program folder and a database folder with Russian names, as the
// operators' are.
class CyrillicFolders : public ActivationTest {
 protected:
  // Passes the Cyrillic prefix to the base fixture, so the program folder's own path holds
  // Cyrillic characters.
  CyrillicFolders() : ActivationTest("kolvar-программа") {}
};

TEST_F(CyrillicFolders, ADatabaseIsCreatedActivatedAndActivatedAgainAtTheNextStart) {
  // data is in the file system's naming; where the window side needs it, FromSysPath converts it.
  const std::string data = folder / "Базы/БД1";  // as the file system names it
  std::filesystem::create_directories(data);
  OpenForServer(folder / "Базы");
  OpenForServer(data);
  auto w = std::make_unique<TfmMain>();
  w->show();
  ASSERT_EQ(GetServiceState(kDBServiceName), svc::kStopped);

  dialogs.ChooseFolder(platform::FromSysPath(data));  // the browser answers in code page 1251
  dialogs.AnswerYes();                                // activate the new database
  w->btnCreateDBClick();
  w->btnDBFolderClick();
  EXPECT_EQ(FromQ(w->edDBFolder->text()), Cp("Базы/БД1")) << "relative to the program folder";
  w->edReservSpace->SetText("128");
  w->btnCreateDBApplyClick();
  // On failure, the first dialog message is converted from code page 1251 to UTF-8 so that the
  // failure output shows why no entry was added.
  ASSERT_EQ(w->lbDBNames->Count(), 1) << (dialogs.messages().empty()
                                              ? ""
                                              : platform::Cp1251ToUtf8(dialogs.messages()[0].text));
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << w->lblDBStatus->text().toStdString();
  EXPECT_EQ(DataFilesSize(platform::FromSysPath(data)), 128ll * 1048576);

  // The raw bytes are read rather than going through TIniFile, so the check sees the stored
  // encoding and the CRLF line ends on both sides of the Path line.
  EXPECT_NE(ReadFile(folder / "Kolvar.ini").find("\r\nPath=" + Cp("Базы/БД1") + "\r\n"), std::string::npos)
      << "Kolvar.ini holds code page 1251";
  const platform::TIniFile myIni{std::filesystem::path(folder / "DBServer/my.ini")};
  // Unlike Kolvar.ini, my.ini holds the absolute path in the file system's naming, with a slash
  // added.
  EXPECT_EQ(myIni.ReadString("mysqld", "datadir", ""), data + "/") << "my.ini names folders as the file system does";
  EXPECT_EQ(myIni.ReadString("mysqld", "basedir", ""), folder.path() + "/DBServer/");
  const Accounts accounts = ReadAccounts(folder.path());
  {
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    ASSERT_TRUE(work) << work.error();
    EXPECT_TRUE(work.Query("USE `ZemtarDB`")) << work.error();
  }

  // The next start reads the list back and activates the database again.
  w.reset();
  w = std::make_unique<TfmMain>();
  w->show();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("База данных \"БД Zemtar №1\" активизирована."));
  EXPECT_EQ(FromQ(w->edDBFolder->text()), Cp("Базы/БД1"));
  ASSERT_TRUE(WaitForServiceState(svc::kRunning));
  MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  EXPECT_TRUE(work) << work.error();
}

// Folders in the program folder whose names begin and end with a quote or a
// blank: each is activated, and the next start activates the active one
// again, not a folder of the name without them.
TEST_F(ActivationTest, FoldersInQuotesOrBlanksAreActivatedAgainAfterARestart) {
  // One name enclosed in single quotes and one with a leading and a trailing blank; with those
  // characters dropped, either name would become q.
  const std::vector<std::string> names = {"'q'", " q "};
  const Accounts accounts = ReadAccounts(folder.path());
  // Waits for the service to run, then asks the server for its datadir, so each check shows the
  // folder actually served rather than what the window reports.
  const auto servedFolder = [&] {
    EXPECT_TRUE(WaitForServiceState(svc::kRunning));
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    EXPECT_TRUE(work) << work.error();
    return work.Scalar("SELECT @@datadir");
  };
  auto w = std::make_unique<TfmMain>();
  w->show();
  // Each pass adds one entry and activates it, so after the loop " q " is DB2 and the active
  // entry.
  for (const std::string& name : names) {
    std::filesystem::create_directory(folder / name);
    OpenForServer(folder / name);
    dialogs.ChooseFolder(folder / name);
    dialogs.AnswerYes();  // activate the new database
    w->btnCreateDBClick();
    w->btnDBFolderClick();
    w->edReservSpace->SetText("128");
    w->btnCreateDBApplyClick();
    ASSERT_TRUE(w->KolvarTimer->isActive()) << name;
    ASSERT_TRUE(WaitForActivation(*w));
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());
    // The slash operator binds tighter than plus, so this is the folder path followed by a
    // trailing slash.
    EXPECT_EQ(servedFolder(), folder / name + "/");
  }
  // The path is stored with its blanks kept.
  EXPECT_EQ(platform::TIniFile(kolvar_ini::Path()).ReadString("DB2", "Path", ""), " q ");

  // The next start activates " q " again; then "'q'" is activated from the list.
  w.reset();
  w = std::make_unique<TfmMain>();
  w->show();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());
  // Index 1 is the second entry, " q ", the last one activated before the restart.
  EXPECT_EQ(ActiveDBIndex, 1);
  EXPECT_EQ(servedFolder(), folder / " q /");
  w->lbDBNames->SetItemIndex(0);
  w->lbDBNamesClick();
  // Clicking the entry shows its folder with the quotes kept.
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "'q'");
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());
  EXPECT_EQ(servedFolder(), folder / "'q'/");
}

// A my.ini that is gone is laid out again, as the installation lays it out,
// before the activation sets the manager's keys: the server starts on it, as
// the system account when started by root, and listens on loopback only.
TEST_F(ActivationTest, AMissingMyIniIsLaidOutAgainAndTheServerStartsOnIt) {
  const std::string myIni = folder / "DBServer/my.ini";
  // Removed before the window exists, so the activation has to lay out the file again.
  std::filesystem::remove(myIni);
  TempDir data("kolvar-db");
  OpenForServer(data.path());
  auto w = std::make_unique<TfmMain>();
  w->show();
  dialogs.ChooseFolder(data.path());
  dialogs.AnswerYes();  // activate the new database
  w->btnCreateDBClick();
  w->btnDBFolderClick();
  w->edReservSpace->SetText("128");
  w->btnCreateDBApplyClick();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << FromQ(w->lblDBStatus->text());

  const std::string made = ReadFile(myIni);
  // Checked on the raw text with CRLF on both sides, so each key must stand as a whole line.
  EXPECT_NE(made.find("\r\nuser=mysql\r\n"), std::string::npos) << made;
  EXPECT_NE(made.find("\r\nbind-address=127.0.0.1\r\n"), std::string::npos) << made;
  std::string expected = LaidOutMyIni(folder / "DBServer");
  // The expected text is the layout with its port line replaced by the test's service port,
  // followed by the three keys the activation appends.
  const std::string laidOutPort = "\r\nport=3307\r\n";
  expected.replace(expected.find(laidOutPort), laidOutPort.size(),
                   "\r\nport=" + std::to_string(platform::ServicePort()) + "\r\n");
  // datadir and innodb_data_home_dir are quoted; innodb_data_file_path is not.
  expected += "datadir=\"" + data.path() + "/\"\r\ninnodb_data_home_dir=\"" + data.path() +
              "/\"\r\ninnodb_data_file_path=zemtar1.dat:128M\r\n";
  EXPECT_EQ(made, expected) << "every line laid out, then the manager's keys";

  ASSERT_TRUE(WaitForServiceState(svc::kRunning));
  const Accounts accounts = ReadAccounts(folder.path());
  MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
  ASSERT_TRUE(work) << work.error();
  EXPECT_EQ(work.Scalar("SELECT @@bind_address"), "127.0.0.1");
  EXPECT_EQ(work.Scalar("SELECT @@character_set_server"), "cp1251");
  EXPECT_EQ(work.Scalar("SELECT @@lower_case_table_names"), "1");
  // The server's owner is checked only when the test itself runs as root.
  if (geteuid() == 0) {
    struct stat st {};
    // The owner of /proc/<pid> is the user the process runs as.
    ASSERT_EQ(stat(("/proc/" + std::to_string(ServerPid(data.path()))).c_str(), &st), 0);
    const passwd* account = getpwnam("mysql");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(st.st_uid, account->pw_uid) << "the server runs as mysql";
  }
}

// An operator's my.ini is served as the layout would serve it: a file whose
// keys lack their "[mysqld]" line and some of the layout's keys, or one that
// everyone may write (which the server would ignore), is completed and
// written with the layout's mode, and the operator's own keys stay.
TEST_F(ActivationTest, AnOperatorsMyIniGetsTheLayoutsKeysAndModeAndIsServed) {
  const std::string myIni = folder / "DBServer/my.ini";
  std::string withoutGroup = ReadFile(myIni);
  // erase removes the first occurrence of each line, leaving the laid-out keys without their group
  // line and without these four keys.
  for (const std::string line : {"[mysqld]\r\n", "user=mysql\r\n", "bind-address=127.0.0.1\r\n",
                                 "character-set-server=cp1251\r\n", "socket=mysqld.sock\r\n"})
    withoutGroup.erase(withoutGroup.find(line), line.size());
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
  };
  // Both cases add max_connections=77 as the operator's own key, which must survive. The first
  // case has a normal mode but lacks the group and the keys; the second has every key but mode
  // 0666.
  const Case cases[] = {
      {"keys without their group", withoutGroup + "max_connections=77\r\n", 0644},
      {"a world-writable file", ReadFile(myIni) + "max_connections=77\r\n", 0666},
  };
  auto w = std::make_unique<TfmMain>();
  w->show();
  // Each pass adds one entry, so the expected list length grows by one per case.
  int entries = 0;
  for (const Case& c : cases) {
    TempDir data("kolvar-db");
    OpenForServer(data.path());
    WriteFile(myIni, c.text);
    // Set explicitly after writing, so the file has the case's mode when the activation reads it.
    ASSERT_EQ(chmod(myIni.c_str(), c.mode), 0);
    dialogs.ChooseFolder(data.path());
    dialogs.AnswerYes();  // activate the new database
    w->btnCreateDBClick();
    w->btnDBFolderClick();
    w->edReservSpace->SetText("128");
    w->btnCreateDBApplyClick();
    ASSERT_EQ(w->lbDBNames->Count(), ++entries) << c.what;
    ASSERT_TRUE(WaitForActivation(*w)) << c.what;
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << c.what << ": " << FromQ(w->lblDBStatus->text());

    struct stat st {};
    ASSERT_EQ(stat(myIni.c_str(), &st), 0);
    // Only the permission bits are compared; the world-writable case must also come out as 0644.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << c.what;
    const platform::TIniFile written(myIni);
    EXPECT_EQ(written.ReadString("mysqld", "max_connections", ""), "77") << c.what;
    EXPECT_EQ(written.ReadString("mysqld", "user", ""), "mysql") << c.what;
    ASSERT_TRUE(WaitForServiceState(svc::kRunning)) << c.what;
    const Accounts accounts = ReadAccounts(folder.path());
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    ASSERT_TRUE(work) << c.what << ": " << work.error();
    EXPECT_EQ(work.Scalar("SELECT @@datadir"), data.path() + "/") << c.what;
    EXPECT_EQ(work.Scalar("SELECT @@bind_address"), "127.0.0.1") << c.what;
    EXPECT_EQ(work.Scalar("SELECT @@character_set_server"), "cp1251") << c.what;
    EXPECT_EQ(work.Scalar("SELECT @@max_connections"), "77") << c.what;
    // The layout gives socket=mysqld.sock as a bare name; the test expects the server to report it
    // under the data folder.
    EXPECT_EQ(work.Scalar("SELECT @@socket"), data.path() + "/mysqld.sock") << c.what << ": the layout's socket";
    if (geteuid() == 0) {
      ASSERT_EQ(stat(("/proc/" + std::to_string(ServerPid(data.path()))).c_str(), &st), 0);
      const passwd* account = getpwnam("mysql");
      ASSERT_NE(account, nullptr);
      EXPECT_EQ(st.st_uid, account->pw_uid) << c.what << ": the server runs as mysql";
    }
    // The service is stopped at the end of each pass, so the next case's activation starts the
    // server again on a new folder and a rewritten my.ini.
    ASSERT_TRUE(StopServiceByName(kDBServiceName, true)) << c.what;
  }
}

TEST_F(ActivationTest, AServerThatDiesDuringTheStartEndsTheWatchInMaroon) {
  // Another program holds the server's port: the server gives up at its start.
  TempDir data("kolvar-db");
  // The folder is prepared and the port is held before any window exists, so the server's start
  // can only fail.
  PrepareDatabaseFolder(folder.path(), data.path());
  PortHolder other(platform::ServicePort());
  ASSERT_TRUE(other.listening());
  // The entry is written with ActiveDBIndex -1, so showing the window starts nothing; the button
  // click starts the server.
  WriteFile(folder / "Kolvar.ini", "[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=broken\r\nPath=" +
                                       data.path() + "\r\nReservedSpace=128\r\n");
  auto w = std::make_unique<TfmMain>();
  w->show();
  w->btnActivateClick();
  // The assertion expects WaitForActivation to succeed here even though the activation fails; the
  // status text and colour then tell failure from success.
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Произошла ошибка при выделении места на диске для БД."));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  // After the failed start, the service ends up stopped rather than left in its start.
  EXPECT_TRUE(WaitForServiceState(svc::kStopped));
}

}  // namespace
