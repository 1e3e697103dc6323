// The activation on an operator's bad days, with the real server program, the
// service layer and the main window: a busy port, a moved program folder, a
// folder with no database, a small disk and a disk that fills up. The status
// turns dark green only while the database is served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "dbserver/FolderLocks.h"
#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/FileDescriptor.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerFiles.h"
#include "platform/ServerPorts.h"
#include "platform/service/ServiceManager.h"
#include "platform/vcl/QtText.h"
#include "tests/support/AtEveryPaint.h"
#include "tests/support/HeldStart.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/MainWindowWait.h"
#include "tests/support/Nobody.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/ServiceServer.h"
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

  // Three rows in a table of the product's database, through the owner's account.
  void WriteRows() const {
    const Accounts accounts = ReadAccounts(folder.path());
    MysqlConnection owner(platform::ServicePort(), accounts.ownerUser, accounts.ownerPassword);
    ASSERT_TRUE(owner) << owner.error();
    ASSERT_TRUE(owner.Query("CREATE TABLE ZemtarDB.probe (n INT) ENGINE=InnoDB")) << owner.error();
    ASSERT_TRUE(owner.Query("INSERT INTO ZemtarDB.probe VALUES (1), (2), (3)")) << owner.error();
  }
  std::string Rows() const {
    const Accounts accounts = ReadAccounts(folder.path());
    MysqlConnection owner(platform::ServicePort(), accounts.ownerUser, accounts.ownerPassword);
    return owner ? owner.Scalar("SELECT COUNT(*) FROM ZemtarDB.probe") : "no connection: " + owner.error();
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

// A server program that refuses a start says why where the operator reads
// it: in the box of the maroon status and in zemtar_err.log, whether it met
// the refusal before it had the data folder's log (its standard error goes
// nowhere) or wrote it into another start's log.
TEST_F(ActivationFaults, TheServerProgramsRefusalIsShownInABoxAndTheErrorLog) {
  TempDir data("kolvar-db");
  OpenForServer(data.path());
  auto w = OpenWindow();
  Create(*w, data.path(), "128", true);
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_EQ(Status(*w), kActivated);
  ASSERT_TRUE(StopServiceByName(kDBServiceName, true));
  const std::string myIni = folder / "DBServer/my.ini";
  const std::string laidOut = ReadFile(myIni);

  struct Case {
    const char* what;
    std::function<std::shared_ptr<void>()> cause;  // holds the cause while it lives
    std::string reason;                             // what the program says
  };
  const Case cases[] = {
      {"a temporary folder in the program's DBServer",
       [&] {
         std::string text = laidOut;
         text.replace(text.find("tmpdir=.tmp"), 11, "tmpdir=" + (folder / "DBServer/.tmp"));
         WriteFile(myIni, text);
         return std::shared_ptr<void>();
       },
       "the server is not started there and nothing was changed"},
      {"the folder held by another start",
       [&] {
         // The folder's lock as another start of the program holds it.
         struct stat st {};
         EXPECT_EQ(stat(data.path().c_str(), &st), 0);
         const std::string lock = dbserver::LockFolderPath() + "/" + dbserver::LockFileName(st.st_dev, st.st_ino);
         auto held = std::make_shared<platform::FileDescriptor>(
             open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
         EXPECT_EQ(flock(held->get(), LOCK_EX | LOCK_NB), 0) << lock;
         return std::shared_ptr<void>(held);
       },
       "is in use by another start"},
  };
  for (const Case& c : cases) {
    dialogs.Clear();
    const std::size_t errorsBefore = ErrorLines().size();
    {
      const std::shared_ptr<void> cause = c.cause();
      w->btnActivateClick();
      ASSERT_TRUE(WaitForActivation(*w)) << c.what;
      EXPECT_EQ(Status(*w), kNotActivated) << c.what;
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon) << c.what;
      ASSERT_EQ(dialogs.messages().size(), 1u) << c.what;
      const AnsiString box = dialogs.messages()[0].text;
      EXPECT_TRUE(box.starts_with(Cp("База данных \"БД Zemtar №1\" не активизирована: программа сервера БД сообщила:\n")))
          << c.what << ": " << box;
      EXPECT_NE(box.find(c.reason), std::string::npos) << c.what << ": " << box;
      const std::vector<std::string> errors = ErrorLines();
      ASSERT_GT(errors.size(), errorsBefore) << c.what;
      EXPECT_TRUE(std::any_of(errors.begin() + static_cast<std::ptrdiff_t>(errorsBefore), errors.end(),
                              [&](const std::string& e) { return e.find(c.reason) != std::string::npos; }))
          << c.what;
    }
    // Without the cause the same database is served, and nothing is shown.
    WriteFile(myIni, laidOut);
    dialogs.Clear();
    w->btnActivateClick();
    ASSERT_TRUE(WaitForActivation(*w)) << c.what;
    EXPECT_EQ(Status(*w), kActivated) << c.what;
    EXPECT_TRUE(dialogs.messages().empty()) << c.what;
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

TEST_F(ActivationFaults, AMyIniEditedToGiveTheServerAnotherFolderGetsNoServer) {
  // By hand, under a group the server reads after [mysqld]: the server would
  // serve that folder, whatever the activation writes.
  TempDir data("kolvar-db"), other("kolvar-db");
  OpenForServer(data.path());
  PrepareDatabaseFolder(folder.path(), other.path());
  auto w = OpenWindow();
  Create(*w, data.path(), "128", false);
  {
    platform::TIniFile ini{fs::path(folder / "DBServer/my.ini")};
    ini.WriteString("mariadb", "datadir", other.path());
    ini.UpdateFile();
  }
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kNotActivated);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStopped) << "no server was started";
  const std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("gives the server the data folder \"" + other.path() + "\""), std::string::npos)
      << errors[0];
  EXPECT_FALSE(Exists(other / "mysqld.err")) << "nothing was written there";

  // Without the hand edit the activated database is served.
  {
    platform::TIniFile ini{fs::path(folder / "DBServer/my.ini")};
    ini.EraseSection("mariadb");
    ini.UpdateFile();
  }
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kActivated) << ReadServerLog(data.path());
  EXPECT_EQ(ServedFolder(), data.path() + "/");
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

// Creation copies the template tables before the first start: the largest
// database it takes on a small disk is the largest that the activation then
// starts there, and one megabyte more is refused at creation.
TEST_F(ActivationFaults, ASmallDiskTakesAtCreationTheLargestDatabaseThatActivatesThere) {
  SmallFileSystem disk(200);
  ASSERT_TRUE(disk.mounted()) << disk.error();
  const std::string data = disk / "DB1";
  fs::create_directories(data);
  OpenForServer(data);
  auto w = OpenWindow();
  const auto refusal = [&](int size) {
    return Cp("Нет свободного места для выделения ") + std::to_string(size) + Cp(" мб по указанному пути:\n\"") + data +
           Cp("\".\n\nУкажите другое место для создания базы данных.");
  };
  // Down from the whole disk until creation takes it: each refusal changes nothing.
  dialogs.AnswerYes();  // to the question whether to activate, once created
  int size = 200;
  for (;; --size) {
    ASSERT_GE(size, 128);
    dialogs.Clear();
    dialogs.ChooseFolder(data);
    w->btnCreateDBClick();
    w->btnDBFolderClick();
    w->edReservSpace->SetText(std::to_string(size));
    w->btnCreateDBApplyClick();
    if (w->lbDBNames->Count() == 1) break;
    ASSERT_EQ(dialogs.messages().size(), 1u) << size;
    ASSERT_EQ(dialogs.messages()[0].text, refusal(size));
    ASSERT_TRUE(Entries(data).empty()) << size;
  }
  EXPECT_LT(size, 200 - 45) << "the server's files beside the data file are counted";
  const auto shown = dialogs.messages();
  ASSERT_EQ(shown[0].buttons, vcl::MsgButtons::YesNo) << "created, and the question answered Yes";
  ASSERT_EQ(shown.size(), 1u) << size << " MB created, then refused at its activation: " << shown.back().text;
  ASSERT_TRUE(WaitForActivation(*w));
  EXPECT_EQ(Status(*w), kActivated) << size << " MB: " << ReadServerLog(data);
  EXPECT_EQ(DataFilesSize(data), std::int64_t{size} * 1048576);
  EXPECT_EQ(ServedFolder(), data + "/");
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
  created.insert("mysqld.err");  // the server's log, with the cause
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

TEST_F(ActivationFaults, ALockOnTheFolderHeldByAnAccountWithoutRightsStopsNoActivation) {
  TempDir top("kolvar-top");
  OpenForServer(top.path());
  const std::string data = top / "DB1";
  fs::create_directories(data);
  auto w = OpenWindow();
  Create(*w, data, "128", false);
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  const FlockAsNobody foreign(data);
  ASSERT_TRUE(foreign.held());
  // The first activation, and the next after a stop.
  for (int activation = 0; activation < 2; ++activation) {
    w->btnActivateClick();
    ASSERT_TRUE(WaitForActivation(*w));
    EXPECT_EQ(Status(*w), kActivated) << activation << ": " << ReadServerLog(data);
    EXPECT_EQ(ServedFolder(), data + "/") << activation;
    ASSERT_TRUE(StopServiceByName(kDBServiceName, true)) << activation;
  }
  StopAndRemoveService();
}

// A stopped server goes on when the test ends, so that the service can stop.
struct ContinueAtEnd {
  pid_t pid = -1;
  ~ContinueAtEnd() {
    if (pid > 0) kill(pid, SIGCONT);
  }
};

// A database in the list whose data files have their full size (its server
// program ran on it once), not active; my.ini holds the next start.
class SlowStart : public ActivationFaults {
 protected:
  void SetUp() override {
    PrepareDatabaseFolder(folder.path(), data.path());
    PointMyIni(folder.path(), data.path(), 128, platform::ServicePort());
    {
      ServerProgramProcess first(folder.path());
      ASSERT_TRUE(WaitForServerLog(data.path(), "ready for connections", 120000)) << ReadServerLog(data.path());
      first.Signal(SIGTERM);
      ASSERT_TRUE(first.WaitForExit(120000));
    }
    ASSERT_EQ(DataFilesSize(data.path()), 128ll * 1048576);
    WriteFile(folder / "Kolvar.ini", "[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=" + kName +
                                         "\r\nPath=" + data.path() + "\r\nReservedSpace=128\r\n");
    w = OpenWindow();
    ASSERT_EQ(w->lbDBNames->ItemIndex(), 0);
    hold = std::make_unique<HeldStart>(folder / "DBServer/my.ini");
  }

  TempDir data{"kolvar-db"};
  std::unique_ptr<TfmMain> w;
  std::unique_ptr<HeldStart> hold;
};

// A server that is still starting when the serving check's 10 s have passed
// (a long recovery, a slow disk): stopped before it is ready for 20 s, the
// activation waits in navy and ends green once it serves.
TEST_F(SlowStart, AStartLongerThanTheServingBoundEndsGreen) {
  ContinueAtEnd server;
  QElapsedTimer stopped;
  bool resumed = false;
  AnsiString statusWhileStarting;
  AtEveryPaint watch(*w, [&] {
    if (server.pid < 0 && hold->ServerWaiting()) {
      server.pid = ServiceServer();
      ASSERT_GT(server.pid, 0);
      ASSERT_TRUE(StopProcess(server.pid));
      hold->Release();  // read once it goes on
      stopped.start();
    } else if (server.pid > 0 && !resumed && stopped.elapsed() > 20000) {
      EXPECT_EQ(GetServiceState(kDBServiceName), svc::kStartPending) << "still starting after 20 s";
      statusWhileStarting = Status(*w);
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clNavy);
      resumed = true;
      kill(server.pid, SIGCONT);
    }
  });
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w, 300000));
  ASSERT_TRUE(resumed) << "the server was held for 20 s";
  EXPECT_EQ(statusWhileStarting, Cp("Запуск службы сервера БД..."));
  EXPECT_EQ(Status(*w), kActivated) << ReadServerLog(data.path());
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen);
  EXPECT_EQ(ServedFolder(), data.path() + "/");
  EXPECT_TRUE(ErrorLines().empty());
}

// A server that stops answering once it is ready: the serving check ends the
// activation maroon after its 10 s, however the service reads.
TEST_F(SlowStart, AServerThatStopsAnsweringOnceReadyEndsMaroon) {
  ContinueAtEnd server;
  AtEveryPaint watch(*w, [&] {
    if (server.pid >= 0 || !hold->ServerWaiting()) return;
    hold->Release();
    // Ready: the program reports the service running.
    QElapsedTimer clock;
    clock.start();
    while (GetServiceState(kDBServiceName) == svc::kStartPending && clock.elapsed() < 60000) usleep(50000);
    ASSERT_EQ(GetServiceState(kDBServiceName), svc::kRunning);
    server.pid = ServiceServer();
    ASSERT_GT(server.pid, 0);
    ASSERT_TRUE(StopProcess(server.pid));
  });
  w->btnActivateClick();
  ASSERT_TRUE(WaitForActivation(*w));
  ASSERT_GT(server.pid, 0);
  EXPECT_EQ(Status(*w), kNotActivated);
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
  EXPECT_EQ(GetServiceState(kDBServiceName), svc::kRunning) << "the program still runs its stopped server";
  const std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no connection on port " + std::to_string(platform::ServicePort())), std::string::npos)
      << errors[0];
}

// Holds the server of a first start's bootstrap step once it has made the
// data files, before its shutdown is done: the buffer pool dump that its
// shutdown writes goes to a FIFO that nobody reads (my.ini names the dump
// beside the data folder), so the step stays unfinished until the test has
// acted. Release() puts the dump back in the data folder.
class HeldReservationEnd {
 public:
  HeldReservationEnd(const std::string& myIni, const std::string& dataFolder) : myIni_(myIni) {
    OpenForServer(dir_.path());
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0666), 0);
    EXPECT_EQ(chmod(fifo_.c_str(), 0666), 0);  // the server writes it as mysql
    SetDumpFile(fs::path(dir_ / "pool").lexically_relative(dataFolder).string());
  }
  ~HeldReservationEnd() { Release(); }

  // Later dumps go to the data folder; a server still held goes on (its
  // dump fails).
  void Release() {
    if (released_) return;
    released_ = true;
    SetDumpFile("ib_buffer_pool");
    const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader >= 0) close(reader);
  }

 private:
  void SetDumpFile(const std::string& file) {
    platform::TIniFile ini{fs::path(myIni_)};
    ini.WriteString("mysqld", "innodb_buffer_pool_filename", file);
    ini.UpdateFile();
  }

  std::string myIni_;
  TempDir dir_{"kolvar-held-dump"};
  std::string fifo_ = dir_ / "pool.incomplete";
  bool released_ = false;
};

// The service's server program killed alone, as a crash or the OOM killer
// ends it: while its server makes a new database's data files (held there),
// and once the database is served and holds rows. Its server goes with it; the service's
// Start, a stop and the next manager start serve the database again with
// every row written through it.
TEST_F(ActivationFaults, AServerProgramKilledAloneTakesItsServerAlongAndNoRowIsLost) {
  struct Case {
    const char* what;
    bool whileReserving;  // else once the database is served
  };
  for (const Case& c : {Case{"while its server makes the data files", true}, Case{"once served", false}}) {
    TempDir data("kolvar-db");
    OpenForServer(data.path());
    auto w = OpenWindow();
    std::optional<HeldReservationEnd> held;
    if (c.whileReserving) held.emplace(folder / "DBServer/my.ini", data.path());
    pid_t killedServer = -1;
    {
      // The activation's waits repaint the window: the kill comes during them.
      AtEveryPaint killer(*w, [&] {
        if (!c.whileReserving || killedServer > 0) return;
        svc::ServiceStatus status;
        const pid_t server = ServiceServer();
        if (!fs::exists(data / platform::kReservationMarker)) return;  // not yet reserving
        if (server <= 0 || !WaitsToOpenAPipe(server)) return;
        if (svc::QueryServiceStatus(kDBServiceName, status) != 0) return;
        ASSERT_EQ(kill(status.processId, SIGKILL), 0);
        killedServer = server;
      });
      Create(*w, data.path(), "128", true);
      ASSERT_TRUE(WaitForActivation(*w)) << c.what;
    }
    if (held) held->Release();
    if (c.whileReserving) {
      ASSERT_GT(killedServer, 0) << c.what;
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon) << c.what << ": " << Status(*w);
    } else {
      ASSERT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << c.what << ": " << ReadServerLog(data.path());
      WriteRows();
      killedServer = ServiceServer();
      ASSERT_GT(killedServer, 0);
      svc::ServiceStatus status;
      ASSERT_EQ(svc::QueryServiceStatus(kDBServiceName, status), 0u);
      ASSERT_EQ(kill(status.processId, SIGKILL), 0);
    }
    EXPECT_TRUE(WaitForProcessEnd(killedServer)) << c.what << ": the server outlived its program";
    EXPECT_FALSE(ListeningOnLoopback(platform::ServicePort())) << c.what << ": nothing serves the port";
    ASSERT_TRUE(WaitForServiceState(svc::kStopped)) << c.what;

    // The service window's Start, then a stop, then the next manager start.
    ASSERT_TRUE(StartServiceByName(kDBServiceName, true)) << c.what << ": " << ReadServerLog(data.path());
    ASSERT_TRUE(WaitForServiceState(svc::kRunning, 120000)) << c.what << ": " << ReadServerLog(data.path());
    if (c.whileReserving) {
      EXPECT_NE(ReadServerLog(data.path()).find("ended before its data files were made; removed"), std::string::npos)
          << c.what << ": reserved afresh\n"
          << ReadServerLog(data.path());
      WriteRows();  // nothing was served before the kill
    }
    EXPECT_EQ(Rows(), "3") << c.what;
    EXPECT_EQ(DataFilesSize(data.path()), 128ll * 1048576) << c.what;
    ASSERT_TRUE(StopServiceByName(kDBServiceName, true)) << c.what;
    w = OpenWindow();  // activates the active entry again
    ASSERT_TRUE(WaitForActivation(*w)) << c.what;
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clDarkGreen) << c.what << ": " << ReadServerLog(data.path());
    EXPECT_EQ(Rows(), "3") << c.what;
    EXPECT_EQ(ServedFolder(), data.path() + "/") << c.what;
    w.reset();
    StopAndRemoveService();
  }
}

}  // namespace
