// The server program DBServer/bin/mysqld of a laid-out program folder, run
// with MariaDB's real server on a free loopback port.
#include <gtest/gtest.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/IniFile.h"
#include "platform/Process.h"
#include "platform/ServerFiles.h"
#include "tests/dbserver/ServerProgramTesting.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/SmallFileSystem.h"

using namespace testing_support;
using namespace server_program_testing;

namespace {

constexpr const char* kProgressPrefix = "InnoDB: Progress in MB:";
constexpr const char* kReady = "ready for connections";

// Gives the real uid, the first figure after "Uid:" in /proc/<pid>/status; stoul skips the leading
// tab and stops at the next one, so "Uid:\t27\t27\t27\t27" gives 27. Gives uid_t(-1) when the
// process or the line is gone.
uid_t ProcessUid(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
  }
  return static_cast<uid_t>(-1);
}

// The order matters: first the program must exit with status 0 within 30 s, and then its server
// must also be gone, so a program that ends while leaving its server running fails.
void ExpectCleanExit(ServerProgramProcess& program, pid_t server) {
  int status = -1;
  ASSERT_TRUE(program.WaitForExit(30000, &status)) << "the server program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_TRUE(WaitForProcessEnd(server)) << "the server outlived its program";
}

}  // namespace

TEST(ServerProgram, FirstStartReservesTheFilesServesTheAccountsAndEndsOnSigterm) {
  TestServer server(300);
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());

  const std::string log = ReadServerLog(server.dataFolder());
  // The figure must equal the 300 MB asked of TestServer, showing the first start reserved the
  // whole data file.
  EXPECT_EQ(ProgressFigure(log), 300) << log;
  // Reservation comes before serving, so the progress line must come before the ready line; a
  // missing progress line gives npos, which fails this check.
  EXPECT_LT(log.find(kProgressPrefix), log.find(kReady)) << log;
  // 300ull << 20 is 314572800 bytes, exactly 300 MiB, so the data file is neither sparse short nor
  // oversized.
  EXPECT_EQ(FileSize(server.dataFolder() + "/zemtar1.dat"), 300ull << 20);

  auto owner = server.ConnectOwner();
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_TRUE(owner.Query("CREATE TABLE ZemtarDB.probe (Name VARCHAR(20)) ENGINE=InnoDB")) << owner.error();
  EXPECT_EQ(owner.Scalar("SELECT @@character_set_server"), "cp1251");
  // The system tables moved with the template work: a routine lands in mysql.proc.
  EXPECT_TRUE(owner.Query("CREATE PROCEDURE ZemtarDB.probe_count() SELECT COUNT(*) FROM ZemtarDB.probe"))
      << owner.error();
  // Calling the routine shows it was stored and can be read back, which needs working system
  // tables.
  EXPECT_EQ(owner.Scalar("CALL ZemtarDB.probe_count()"), "0") << owner.error();
  auto work = server.ConnectWork();
  ASSERT_TRUE(work) << work.error();
  EXPECT_TRUE(work.Query("INSERT INTO ZemtarDB.probe VALUES ('x')")) << work.error();
  EXPECT_EQ(work.Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "1");
  // The working account may insert and select but not drop, so DROP must fail.
  EXPECT_FALSE(work.Query("DROP TABLE ZemtarDB.probe")) << "the working account has no DDL rights";
  MysqlConnection alt(server.port(), server.accounts().altUser, server.accounts().altPassword);
  EXPECT_TRUE(alt) << alt.error();
  MysqlConnection root(server.port(), "root", "");
  // root has an empty password and no TCP access; a connection here would mean the account set-up
  // was not applied.
  EXPECT_FALSE(root) << "root is not reachable over TCP";

  const pid_t serverPid = ServerPid(server.dataFolder());
  ASSERT_GT(serverPid, 0);
  // Only when the tests run as root can the program hand the server to the mysql account;
  // otherwise the server simply runs as the test user.
  if (IsRoot()) {
    const passwd* mysql = getpwnam("mysql");
    ASSERT_NE(mysql, nullptr);
    EXPECT_EQ(ProcessUid(serverPid), mysql->pw_uid) << "the server never runs as root";
  }
  // The server's group is the program's pid, so the program leads the group and a signal to the
  // group reaches both processes.
  EXPECT_EQ(getpgid(serverPid), server.process()->pid()) << "one process group";

  server.process()->Signal(SIGTERM);
  ExpectCleanExit(*server.process(), serverPid);
  // SIGTERM to the program is logged as a request; compare "ended by itself" below, when the
  // server stopped first.
  EXPECT_NE(ReadServerLog(server.dataFolder()).find("shut down on request"), std::string::npos);
}

TEST(ServerProgram, SecondStartOnAFolderAtSizeIsReadyAndEndsWithTheServerOnShutdownRequest) {
  TestServer server(200);
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(server.Stop());

  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  const std::string log = ReadServerLog(server.dataFolder());
  // The second start finds the data file already at 200 MB, so there is nothing to allocate and no
  // progress is reported.
  EXPECT_EQ(log.find(kProgressPrefix), std::string::npos) << "nothing to allocate: no progress line";
  EXPECT_TRUE(server.ConnectOwner());

  const pid_t serverPid = ServerPid(server.dataFolder());
  // The skip comes after the readiness check, so runs that are not root still test the restart.
  if (!IsRoot()) GTEST_SKIP() << "the shutdown request needs the server's root account (socket, as root)";
  auto root = MysqlConnection::AsSocketRoot(server.dataFolder());
  ASSERT_TRUE(root) << root.error();
  ASSERT_EQ(mysql_shutdown(root.get(), SHUTDOWN_DEFAULT), 0) << root.error();
  ExpectCleanExit(*server.process(), serverPid);
  // Here the server ends first, through mysql_shutdown, so the program reports it as ending by
  // itself and still exits with 0.
  EXPECT_NE(ReadServerLog(server.dataFolder()).find("ended by itself"), std::string::npos);
}

TEST(ServerProgram, AcceptsAConnectionMadeRightAfterTheStart) {
  TestServer server(128);
  server.Start(false);
  // The program's first line: from here on it listens, while its server is still starting.
  ASSERT_TRUE(WaitForServerLog(server.dataFolder(), "starting the server"));
  // Once, waiting for the greeting as long as the server's first start takes
  // (its data files are made first), however loaded the machine is.
  auto owner = server.ConnectOwner(300);
  // The connection must succeed at the first try, even while the data files are still being made,
  // which shows the port accepts it before the server is ready.
  EXPECT_TRUE(owner) << owner.error();
  // The program copies the server's lines into the log as they come: the
  // ready line may land just after the connection was accepted.
  EXPECT_TRUE(WaitForServerLog(server.dataFolder(), kReady, 10000));
}

TEST(ServerProgram, EndingTheProcessGroupByForceLeavesNoServer) {
  TestServer server(128);
  ASSERT_TRUE(server.Start());
  const pid_t serverPid = ServerPid(server.dataFolder());
  // A negative pid sends SIGKILL to the whole process group; neither process can catch it, so no
  // clean-up code runs and the test checks only that the server does not survive.
  ASSERT_EQ(kill(-server.process()->pid(), SIGKILL), 0);
  EXPECT_TRUE(server.process()->WaitForExit());
  EXPECT_TRUE(WaitForProcessEnd(serverPid));
}

TEST(ServerProgram, RefusesAWorldWritableMyIni) {
  ProgramFolderFixture folder(true);
  const std::string data = folder / "Data";
  PrepareDatabaseFolder(folder.path(), data);
  PointMyIni(folder.path(), data, 128, FreeLoopbackPort());
  // Mode 0666 lets every user write to my.ini, which the program must refuse before using any of
  // its settings.
  chmod((folder / "DBServer/my.ini").c_str(), 0666);

  ServerProgramProcess program(folder.path(), {}, folder / "output.txt");
  int status = 0;
  ASSERT_TRUE(program.WaitForExit(30000, &status));
  EXPECT_NE(status, 0);
  EXPECT_NE(ReadFile(folder / "output.txt").find("writable by everyone"), std::string::npos);
  // Without a data file no server ran; the refusal came before the first step.
  EXPECT_FALSE(Exists(data + "/zemtar1.dat")) << "no server ran";
  // A service's standard error reaches no one: the program's own log keeps the refusal.
  const std::string log = ReadFile(folder / ("DBServer/" + std::string(platform::kServiceLog)));
  // The log line has the form " [ERROR] mysqld: <my.ini path> is writable by everyone", so the
  // path must be the full one the program resolved.
  EXPECT_NE(log.find(" [ERROR] mysqld: " + (folder / "DBServer/my.ini") + " is writable by everyone"),
            std::string::npos)
      << log;
}

TEST(ServerProgram, AsRootWritesWhyTheServerAccountCannotReachTheFolder) {
  if (!IsRoot()) GTEST_SKIP() << "only root hands the folder to the server account";
  ProgramFolderFixture folder(true);
  TempDir closed("kolvar-closed");  // mode 0700: the account cannot search it
  const std::string data = closed / "DB";
  PrepareDatabaseFolder(folder.path(), data);
  PointMyIni(folder.path(), data, 128, FreeLoopbackPort());

  ServerProgramProcess program(folder.path());
  int status = 0;
  ASSERT_TRUE(program.WaitForExit(30000, &status));
  EXPECT_NE(status, 0);
  const std::string log = ReadServerLog(data);
  EXPECT_NE(log.find("cannot reach " + data), std::string::npos) << log;
  EXPECT_FALSE(Exists(data + "/zemtar1.dat"));
  // Refused before anything was given.
  for (const std::string& path :
       {data, data + "/mysql", data + "/mysql/user.frm", data + "/zemtardb", data + "/.tmp"}) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, 0u) << path;
  }
}

TEST(ServerProgram, KeepsTheServersTemporaryFilesInTheDataFolder) {
  TestServer server(128);
  const std::string temp = server.dataFolder() + "/.tmp";
  std::filesystem::remove_all(temp);  // a database folder that has never been served has none
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  ASSERT_TRUE(std::filesystem::is_directory(temp)) << "the program makes my.ini's tmpdir";

  {
    auto owner = server.ConnectOwner();
    ASSERT_TRUE(owner) << owner.error();
    // A temporary Aria table makes files named "#sql..." in the server's tmpdir, which here must
    // be the data folder's .tmp.
    ASSERT_TRUE(owner.Query("CREATE TEMPORARY TABLE zemtardb.scratch (a TEXT) ENGINE=Aria")) << owner.error();
    bool inFolder = false;
    for (const auto& entry : std::filesystem::directory_iterator(temp))
      inFolder = inFolder || entry.path().filename().string().rfind("#sql", 0) == 0;
    EXPECT_TRUE(inFolder) << "the temporary table's files lie in the data folder's .tmp";
    // A .tmp folder under the data folder could otherwise appear as a schema; the count must be 0.
    EXPECT_EQ(owner.Scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE '%tmp%'"), "0")
        << "the temporary folder is no database";
  }
  EXPECT_TRUE(server.Stop());
  // Missing in a folder already served: made again, the server's to use.
  std::filesystem::remove_all(temp);
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  ASSERT_TRUE(std::filesystem::is_directory(temp)) << "the program makes my.ini's tmpdir again";
  {
    auto owner = server.ConnectOwner();
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_TRUE(owner.Query("CREATE TEMPORARY TABLE zemtardb.scratch (a TEXT) ENGINE=Aria")) << owner.error();
  }
  EXPECT_TRUE(server.Stop());
}

TEST(ServerProgram, RefusesAFolderWithoutTheSystemTablesAndWritesNothingThere) {
  // An empty folder where a database should be (a disk that was not mounted).
  ProgramFolderFixture folder(true);
  TempDir data("kolvar-empty");
  OpenForServer(data.path());
  PointMyIni(folder.path(), data.path(), 128, FreeLoopbackPort());

  ServerProgramProcess program(folder.path(), {}, folder / "output.txt");
  int status = 0;
  ASSERT_TRUE(program.WaitForExit(30000, &status));
  EXPECT_NE(status, 0);
  EXPECT_NE(ReadFile(folder / "output.txt").find("holds no database"), std::string::npos)
      << ReadFile(folder / "output.txt");
  // The folder is left completely empty: the refusal went to output.txt, and no mysqld.err was
  // made here.
  EXPECT_TRUE(Entries(data.path()).empty()) << "nothing written into the folder, not even a log";
}

TEST(ServerProgram, AFirstStartThatRunsOutOfDiskLeavesTheFolderAsCreatedWhateverItsNameAndTheNextStartReserves) {
  // The server's lines quote the folder: a name holding the words of its
  // ready line changes nothing.
  for (const char* name : {"plain", "ready for connections"}) {
    // The mounted file system has only 300 MB, so FillUntilFree below can leave an exact amount of
    // free space.
    SmallFileSystem disk(300);
    ASSERT_TRUE(disk.mounted()) << disk.error();
    ProgramFolderFixture folder(true);
    const std::string data = disk / name;
    PrepareDatabaseFolder(folder.path(), data);
    const int port = FreeLoopbackPort();
    PointMyIni(folder.path(), data, 128, port);
    // The folder's entries before any start are kept so that the check after each failure shows
    // everything added was removed.
    std::set<std::string> created = Entries(data);
    // The failed start keeps its log, so mysqld.err is the one entry allowed to be added.
    created.insert("mysqld.err");  // the log with the cause stays

    struct Case {
      const char* what;
      std::uint64_t freeMB;
    };
    // With 100 MB free, even the 128 MB data file does not fit; with 150 MB free it fits, leaving
    // 22 MB, which is too little for the redo log.
    for (const Case& c : {Case{"no room for the data file", 100}, Case{"room for it, not for the redo log", 150}}) {
      disk.FillUntilFree(c.freeMB);
      ServerProgramProcess program(folder.path());
      int status = 0;
      ASSERT_TRUE(program.WaitForExit(30000, &status)) << name << ": " << c.what;
      EXPECT_NE(status, 0) << name << ": " << c.what;
      const std::string log = ReadServerLog(data);
      EXPECT_NE(log.find("[ERROR] InnoDB:"), std::string::npos) << name << ": " << c.what << "\n" << log;
      EXPECT_NE(log.find("the first start failed; removed"), std::string::npos) << name << ": " << c.what << "\n"
                                                                                << log;
      std::set<std::string> now = Entries(data);
      // An earlier log moved aside to .old by the second case is not counted as a leftover.
      now.erase("mysqld.err.old");
      EXPECT_EQ(now, created) << name << ": " << c.what << "\n" << log;
      // The filler is freed after each case, so the next case and the final start begin with the
      // whole file system free.
      disk.Release();
    }

    // With the space freed, the next start reserves the files and serves.
    ServerProgramProcess program(folder.path());
    ASSERT_TRUE(WaitForReady(data)) << name << "\n" << ReadServerLog(data);
    // 128ull << 20 is 134217728 bytes: the data file is reserved at its full size.
    EXPECT_EQ(FileSize(data + "/zemtar1.dat"), 128ull << 20) << name;
    // Once the files are reserved the marker goes, so a later start does not treat the folder as
    // half made.
    EXPECT_FALSE(Exists(data + "/" + platform::kReservationMarker)) << name;
    const Accounts accounts = ReadAccounts(folder.path());
    EXPECT_TRUE(MysqlConnection(port, accounts.ownerUser, accounts.ownerPassword)) << name;
    program.Signal(SIGTERM);
    EXPECT_TRUE(program.WaitForExit()) << name;
  }
}

TEST(ServerProgram, KilledAloneAtAnyStepOfAFirstStartItLeavesNoServerAndTheDatabaseKeepsEveryRowWrittenLater) {
  // When the program is killed its server is orphaned; as a subreaper this test inherits it, so it
  // can waitpid it and read its status.
  AdoptOrphans();
  enum class Stage { kReserving, kReserved, kStartingToServe };
  struct Case {
    const char* what;
    Stage stage;
    bool reservesAfresh;  // the next start undoes what the killed one made
  };
  const Case cases[] = {
      {"while its server makes the data files", Stage::kReserving, true},
      {"once they are made, before the program takes them", Stage::kReserved, true},
      {"while its server starts to serve, before it is ready", Stage::kStartingToServe, false},
  };
  for (const Case& c : cases) {
    TestServer server(128);
    const std::string data = server.dataFolder();
    const std::string marker = data + "/" + platform::kReservationMarker;
    {
      ServerHold hold(server.programFolder().path());
      ASSERT_TRUE(server.Start(false));
      const pid_t program = server.process()->pid();
      pid_t serverPid = -1;
      // In this stage a ServerHold blocks the serving server on its init-file pipe, after the data
      // files exist but before it is ready.
      if (c.stage == Stage::kStartingToServe) {
        serverPid = WaitForServerPid(data);  // the serving server writes it, not the first step's
        ASSERT_GT(serverPid, 0) << c.what << "\n" << ReadServerLog(data);
        ASSERT_TRUE(hold.WaitUntilHeld(serverPid)) << c.what << "\n" << ReadServerLog(data);
        EXPECT_FALSE(Exists(marker)) << c.what << ": the marker goes before anyone is served";
      } else {
        // In the two earlier stages the first step is found from its start by its --bootstrap
        // argument and stopped while the marker still exists.
        serverPid = WaitForReservationServer(program);
        ASSERT_GT(serverPid, 0) << c.what << "\n" << ReadServerLog(data);
        ASSERT_TRUE(StopProcess(serverPid)) << c.what << ": the first step is held";
        EXPECT_TRUE(Exists(marker)) << c.what;
        // The program is stopped before the step goes on, so the step can finish and turn into a
        // zombie that the program has not reaped and has not seen end.
        if (c.stage == Stage::kReserved) {
          // The program held before it can see the step end; the step ends.
          ASSERT_TRUE(StopProcess(program)) << c.what;
          kill(serverPid, SIGCONT);
          ASSERT_TRUE(WaitUntil([&] { return ProcessState(serverPid) == 'Z'; })) << c.what;
        }
      }

      // The program alone, as a crash or the OOM killer ends it: its server goes with it.
      ASSERT_EQ(kill(program, SIGKILL), 0) << c.what;
      ASSERT_TRUE(server.process()->WaitForExit()) << c.what;
      int status = -1;
      // This reaps the server after it is reparented to the test; in the kReserved stage it is the
      // zombie first step, whose wait status is 0.
      EXPECT_TRUE(WaitForAdoptedEnd(serverPid, 30000, &status)) << c.what << ": the server outlived its program";
      if (c.stage == Stage::kReserved) {
        EXPECT_EQ(status, 0) << c.what << ": the first step had ended well";
      }
      EXPECT_FALSE(ListeningOnLoopback(server.port())) << c.what << ": nothing serves the port";
      // After a kill in either of the first two stages the marker stays, to tell the next start to
      // undo the half-made folder; when serving had begun it was already gone.
      EXPECT_EQ(Exists(marker), c.reservesAfresh) << c.what;
    }

    ASSERT_TRUE(server.Start()) << c.what << "\n" << ReadServerLog(data);
    const std::string log = ReadServerLog(data);
    // The undo message must appear exactly in the cases that left a marker, and nowhere else.
    EXPECT_EQ(log.find("an earlier first start on this folder ended before its data files were made; removed") !=
                  std::string::npos,
              c.reservesAfresh)
        << c.what << "\n"
        << log;
    if (c.reservesAfresh) {
      // The files are reserved again at the folder's 128 MB.
      EXPECT_EQ(ProgressFigure(log), 128) << c.what << ": the files reserved afresh\n" << log;
    }
    EXPECT_FALSE(Exists(marker)) << c.what;
    {
      auto owner = server.ConnectOwner();
      ASSERT_TRUE(owner) << c.what << ": " << owner.error();
      ASSERT_TRUE(owner.Query("CREATE TABLE ZemtarDB.probe (n INT) ENGINE=InnoDB")) << owner.error();
      ASSERT_TRUE(owner.Query("INSERT INTO ZemtarDB.probe VALUES (1), (2), (3)")) << owner.error();
    }
    // Stops, restarts and a kill of the server alone keep what it serves.
    ASSERT_TRUE(server.Stop()) << c.what;
    ASSERT_TRUE(server.Start()) << c.what << "\n" << ReadServerLog(data);
    // After a clean stop and a restart the three rows written above are still there.
    EXPECT_EQ(server.ConnectOwner().Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "3") << c.what;
    // Only the serving server is killed, by its pid file; its program then ends by itself, as the
    // next line checks.
    ASSERT_EQ(kill(ServerPid(data), SIGKILL), 0) << c.what;
    ASSERT_TRUE(server.process()->WaitForExit()) << c.what;
    ASSERT_TRUE(server.Start()) << c.what << "\n" << ReadServerLog(data);
    // The rows also survive a SIGKILL of the server, since InnoDB recovers them from its redo log
    // at the next start.
    EXPECT_EQ(server.ConnectOwner().Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "3") << c.what;
    EXPECT_TRUE(server.Stop()) << c.what;
  }
}
