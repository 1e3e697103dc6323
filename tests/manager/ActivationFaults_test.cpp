// The activation on an operator's bad days, with the real server program, the
// service layer and the main window: a busy port, a moved program folder, a
// folder with no database, a small disk and a disk that fills up. The status
// turns dark green only while the database is served.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/QtText.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;
namespace fs = std::filesystem;
namespace svc = platform::service;

namespace {

const AnsiString kName = Cp("БД Zemtar №1");
const AnsiString kActivated = Cp("База данных \"БД Zemtar №1\" активизирована.");
const AnsiString kNotActivated = Cp("Ошибка при активизации базы данных \"БД Zemtar №1\"");
const AnsiString kAllocationFailed = Cp("Произошла ошибка при выделении места на диске для БД.");

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class ActivationFaults : public ::testing::Test {
 protected:
  ActivationFaults() { zemtar_log::ResetFirstCallFlagsForTesting(); }
  ~ActivationFaults() override { StopAndRemoveService(); }

  static void StopAndRemoveService() {
    if (GetServiceState(kDBServiceName) == svc::kErrorServiceDoesNotExist) return;
    StopServiceByName(kDBServiceName, true);
    DeleteServiceByName(kDBServiceName);
  }

  std::unique_ptr<TfmMain> OpenWindow() {
    auto w = std::make_unique<TfmMain>();
    w->show();
    return w;
  }

  // Enters a new database of `size` MB in `data` and answers the question
  // whether to activate it.
  void Create(TfmMain& w, const std::string& data, const char* size, bool activate) {
    dialogs.ChooseFolder(data);
    if (activate) dialogs.AnswerYes();
    else dialogs.AnswerNo();
    w.btnCreateDBClick();
    w.btnDBFolderClick();
    w.edReservSpace->SetText(size);
    w.btnCreateDBApplyClick();
  }

  AnsiString Status(const TfmMain& w) const { return FromQ(w.lblDBStatus->text()); }

  // The messages of the ERROR lines of zemtar_err.log.
  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    const std::string log = ReadFile(zemtar_log::LogPath());
    const std::string mark = "| ERROR |";
    for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
      lines.push_back(log.substr(at + mark.size(), log.find('\n', at) - at - mark.size()));
    return lines;
  }

  // The data folder the service's server names: SELECT @@datadir.
  std::string ServedFolder() const {
    const Accounts accounts = ReadAccounts(platform::ProgramFolder());
    MysqlConnection work(platform::ServicePort(), accounts.workUser, accounts.workPassword);
    return work ? work.Scalar("SELECT @@datadir") : "no connection: " + work.error();
  }

  ProgramFolderFixture folder{true};
  ScriptedDialogs dialogs;
};

TEST_F(ActivationFaults, APortHeldByAnotherProgramIsNoActivation) {
  TempDir data("kolvar-db");
  OpenForServer(data.path());
  auto w = OpenWindow();
  Create(*w, data.path(), "128", false);
  ASSERT_EQ(w->lbDBNames->Count(), 1);

  struct Case {
    const char* what;
    AnsiString status;  // the watch's own text for a new database
  };
  for (const Case& c : {Case{"a new database", kAllocationFailed}, Case{"a database at full size", kNotActivated}}) {
    {
      PortHolder other(platform::ServicePort());
      ASSERT_TRUE(other.listening()) << c.what;
      const std::size_t errorsBefore = ErrorLines().size();
      w->btnActivateClick();
      ASSERT_TRUE(WaitForActivation(*w)) << c.what;
      EXPECT_EQ(Status(*w), c.status) << c.what;
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon) << c.what;
      EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << c.what;
      const std::vector<std::string> errors = ErrorLines();
      ASSERT_EQ(errors.size(), errorsBefore + 1) << c.what << ": one ERROR line";
      EXPECT_NE(errors.back().find("Address already in use"), std::string::npos) << c.what << ": " << errors.back();
    }
    // With the port free the same database is served and shown so.
    w->btnActivateClick();
    ASSERT_TRUE(WaitForActivation(*w)) << c.what;
    EXPECT_EQ(Status(*w), kActivated) << c.what << ": " << ReadServerLog(data.path());
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen);
    EXPECT_EQ(ServedFolder(), data.path() + "/");
    ASSERT_TRUE(StopServiceByName(kDBServiceName, true)) << c.what;
  }
}

TEST_F(ActivationFaults, AProgramFolderMovedWhileTheServiceRunsHasItsServerStoppedAndOneServerAfterwards) {
  const std::string before = folder.path(), after = folder.path() + "-moved";
  // The folder goes back where the fixture removes it, whatever happens.
  struct MoveBack {
    std::string from, to;
    ~MoveBack() {
      platform::KillProcessesOfExecutable(from + "/DBServer/bin/mysqld", 10000);
      std::error_code ec;
      if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
  } moveBack{after, before};

  fs::create_directories(folder / "Data/DB1");
  OpenForServer(folder / "Data");
  OpenForServer(folder / "Data/DB1");
  auto w = OpenWindow();
  Create(*w, folder / "Data/DB1", "128", true);
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_EQ(Status(*w), kActivated);
  svc::ServiceStatus status;
  ASSERT_EQ(svc::QueryServiceStatus(kDBServiceName, status), 0u);
  const pid_t oldProgram = status.processId;

  // The operator moves the program folder, the database with it, and starts
  // the manager from its new place: it activates the database again.
  w.reset();
  fs::rename(before, after);
  platform::SetProgramFolderOverride(after);
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning) << "the moved server is still the service's";
  w = OpenWindow();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kActivated) << ReadServerLog(after + "/Data/DB1");
  EXPECT_TRUE(WaitForProcessEnd(oldProgram, 10000)) << "the old server was stopped";
  EXPECT_EQ(platform::ProcessesOfExecutable(after + "/DBServer/bin/mysqld").size(), 1u) << "one server";
  EXPECT_EQ(ServedFolder(), after + "/Data/DB1/");

  // The service window's stop reaches it too.
  ASSERT_TRUE(StopServiceByName(kDBServiceName, true));
  EXPECT_TRUE(platform::ProcessesOfExecutable(after + "/DBServer/bin/mysqld").empty());
}

TEST_F(ActivationFaults, AFolderWithoutItsDatabaseGetsNoServerAndNothingWritten) {
  // A disk that did not mount: the active entry's folder is there, and empty.
  TempDir data("kolvar-db");
  OpenForServer(data.path());
  WriteFile(folder / "Kolvar.ini", "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=" + kName +
                                       "\r\nPath=" + data.path() + "\r\nReservedSpace=128\r\n");
  const std::string myIni = ReadFile(folder / "DBServer/my.ini");
  auto w = OpenWindow();  // activates the active entry again
  EXPECT_EQ(Status(*w), kNotActivated);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_FALSE(w->KolvarTimer->isActive());
  std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\"" + data.path() + "\" holds no database"), std::string::npos) << errors[0];
  EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni) << "my.ini is not pointed there";

  // The folder holds its database at the click and has lost it when the
  // service is about to start.
  fs::create_directory(data / "mysql");
  w->btnActivateClick();
  ASSERT_TRUE(w->KolvarTimer->isActive());
  fs::remove(data / "mysql");
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kNotActivated);
  errors = ErrorLines();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[1].find("\"" + data.path() + "\" holds no database"), std::string::npos) << errors[1];

  EXPECT_TRUE(Entries(data.path()).empty()) << "nothing was written into the folder";
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << "no server was started";
}

TEST_F(ActivationFaults, ASmallDiskTakesOnlyADatabaseWhoseServerFilesFitBeside) {
  SmallFileSystem disk(200);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  struct Case {
    const char* what;
    const char* redoLog;  // innodb_log_file_size of my.ini, "" for none
    const char* size;
    bool fits;
  };
  for (const Case& c : {Case{"room for the data file, not for the redo log", "32M", "160", false},
                        Case{"the server's default redo log of a my.ini laid out without one", "", "128", false},
                        Case{"the smallest database with its redo log", "32M", "128", true}}) {
    // my.ini as laid out, with the redo log's size or without the line.
    const std::string myIniPath = folder / "DBServer/my.ini";
    const std::string laidOut = ReadFile(myIniPath);
    std::string text;
    for (std::size_t at = 0; at < laidOut.size();) {
      const std::size_t end = std::min(laidOut.find('\n', at), laidOut.size() - 1) + 1;
      if (laidOut.compare(at, 20, "innodb_log_file_size") != 0) text += laidOut.substr(at, end - at);
      at = end;
    }
    WriteFile(myIniPath, text);
    if (*c.redoLog) {
      platform::TIniFile file{fs::path(myIniPath)};
      file.WriteString("mysqld", "innodb_log_file_size", c.redoLog);
      file.UpdateFile();
    }
    const std::string data = disk / (std::string("DB-") + c.size + "-" + c.redoLog);
    fs::create_directories(data);
    auto w = OpenWindow();
    dialogs.Clear();
    Create(*w, data, c.size, true);
    if (!c.fits) {
      ASSERT_EQ(dialogs.messages().size(), 1u) << c.what;
      EXPECT_EQ(dialogs.messages()[0].text, Cp("Нет свободного места для выделения ") + c.size +
                                                Cp(" мб по указанному пути:\n\"") + data +
                                                Cp("\".\n\nУкажите другое место для создания базы данных."))
          << c.what;
      EXPECT_EQ(w->lbDBNames->Count(), 0) << c.what;
      EXPECT_TRUE(Entries(data).empty()) << c.what;
    } else {
      ASSERT_EQ(w->lbDBNames->Count(), 1) << c.what;
      ASSERT_TRUE(WaitForActivation(*w));
      EXPECT_EQ(Status(*w), kActivated) << c.what << ": " << ReadServerLog(data);
      EXPECT_EQ(ServedFolder(), data + "/");
      ASSERT_TRUE(StopServiceByName(kDBServiceName, true));
    }
    WriteFile(myIniPath, laidOut);
    fs::remove(folder / "Kolvar.ini");
  }
}

TEST_F(ActivationFaults, ADiskThatFillsDuringTheReservationLeavesTheFolderAsCreatedAndActivatesOnceFreed) {
  SmallFileSystem disk(300);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  const std::string data = disk / "DB1";
  fs::create_directories(data);
  auto w = OpenWindow();
  Create(*w, data, "128", false);
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  std::set<std::string> created = Entries(data);

  // The check at the click finds room; another program takes it before the
  // server reserves the data file.
  w->btnActivateClick();
  ASSERT_TRUE(w->KolvarTimer->isActive()) << (dialogs.messages().empty() ? "" : dialogs.messages()[0].text);
  disk.FillUntilFree(100);
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kAllocationFailed);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  const std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("error 28"), std::string::npos) << errors[0];
  ASSERT_TRUE(WaitForServiceState(svc::kStopped));
  created.insert({"mysqld.err", "mysqld.out"});  // the server's log, with the cause, and its output
  EXPECT_EQ(Entries(data), created) << ReadServerLog(data);

  // Once the space is free again the next activation reserves and serves.
  disk.Release();
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kActivated) << ReadServerLog(data);
  EXPECT_EQ(DataFilesSize(data), 128ll * 1048576);
  EXPECT_EQ(ServedFolder(), data + "/");
  StopAndRemoveService();
}

}  // namespace
