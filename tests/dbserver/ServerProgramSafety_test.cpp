// What the server program never does, with MariaDB's real server: let its
// server outlive it, touch a folder that another start serves, remove what a
// server may have served or what a marker it did not write names, give the
// server's account what is not the database's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "dbserver/FirstReservation.h"
#include "dbserver/FolderLocks.h"
#include "platform/ServerFiles.h"
#include "tests/dbserver/ServerProgramTesting.h"
#include "tests/support/BindMount.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;
using namespace server_program_testing;

namespace {

namespace fs = std::filesystem;

// Every file under `folder` with its bytes, every folder and link by name.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (entry.is_symlink()) files[path] = "link to " + fs::read_symlink(entry.path()).string();
    else if (entry.is_regular_file()) files[path] = ReadFile(path);
    else files[path] = "";
  }
  return files;
}

// Every entry under `folder` with its size, mode, owners and time of change.
std::map<std::string, std::string> Metadata(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    entries[entry.path().string()] = std::to_string(st.st_size) + " " + std::to_string(st.st_mode) + " " +
                                     std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
                                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return entries;
}

uid_t Owner(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// The entries under `folder` that belong to `uid`.
std::set<std::string> OwnedBy(const std::string& folder, uid_t uid) {
  std::set<std::string> owned;
  if (Owner(folder) == uid) owned.insert(folder);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (Owner(it->path()) == uid) owned.insert(it->path());
  return owned;
}

// The file whose lock stands for the folder's.
std::string LockOf(const std::string& folder) {
  struct stat st {};
  EXPECT_EQ(stat(folder.c_str(), &st), 0);
  return dbserver::LockFolderPath() + "/" + dbserver::LockFileName(st.st_dev, st.st_ino);
}

uid_t ServerAccountUid() {
  const passwd* account = getpwnam("mysql");
  return account ? account->pw_uid : static_cast<uid_t>(-1);
}

gid_t ServerAccountGid() {
  const passwd* account = getpwnam("mysql");
  return account ? account->pw_gid : static_cast<gid_t>(-1);
}

void CreateRows(const TestServer& server) {
  auto owner = server.ConnectOwner();
  ASSERT_TRUE(owner) << owner.error();
  ASSERT_TRUE(owner.Query("CREATE TABLE ZemtarDB.probe (n INT) ENGINE=InnoDB")) << owner.error();
  ASSERT_TRUE(owner.Query("INSERT INTO ZemtarDB.probe VALUES (1), (2), (3)")) << owner.error();
}

}  // namespace

TEST(ServerProgram, AKillAfterItsServerIsReadyRemovesNothingAndLosesNoRowWhateverIsKilled) {
  AdoptOrphans();
  struct Case {
    bool firstStart;
    bool programKilled;  // else the server alone
  };
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    const std::string what = std::string(c.firstStart ? "the first start" : "a later start") + ", " +
                             (c.programKilled ? "the program killed" : "the server killed");
    TestServer server(128);
    const std::string data = server.dataFolder();
    if (!c.firstStart) {
      ASSERT_TRUE(server.Start()) << what;
      ASSERT_TRUE(server.Stop()) << what;
    }
    ASSERT_TRUE(server.Start()) << what << "\n" << ReadServerLog(data);
    CreateRows(server);
    const pid_t serverPid = ServerPid(data);
    const ino_t dataFile = Inode(data + "/zemtar1.dat"), redoLog = Inode(data + "/ib_logfile0");

    if (c.programKilled) {
      ASSERT_EQ(kill(server.process()->pid(), SIGKILL), 0) << what;
      ASSERT_TRUE(server.process()->WaitForExit()) << what;
      EXPECT_TRUE(WaitForAdoptedEnd(serverPid)) << what << ": the server outlived its program";
    } else {
      ASSERT_EQ(kill(serverPid, SIGKILL), 0) << what;
      ASSERT_TRUE(server.process()->WaitForExit()) << what << ": the program ends with its server";
    }
    EXPECT_FALSE(ListeningOnLoopback(server.port())) << what << ": nothing serves the port";

    // The next start keeps everything the killed one's server used, and
    // InnoDB recovers every committed row, also of a database that had never
    // been shut down since it was made.
    ASSERT_TRUE(server.Start()) << what << "\n" << ReadServerLog(data);
    const std::string log = ReadServerLog(data);
    EXPECT_EQ(log.find("removed what it added"), std::string::npos) << what << "\n" << log;
    EXPECT_EQ(Inode(data + "/zemtar1.dat"), dataFile) << what;
    EXPECT_EQ(Inode(data + "/ib_logfile0"), redoLog) << what;
    EXPECT_EQ(FileSize(data + "/zemtar1.dat"), 128ull << 20) << what;
    EXPECT_EQ(server.ConnectOwner().Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "3") << what;
    // And after a stop, a restart and a further kill of the server alone.
    EXPECT_TRUE(server.Stop()) << what;
    ASSERT_TRUE(server.Start()) << what << "\n" << ReadServerLog(data);
    EXPECT_EQ(server.ConnectOwner().Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "3") << what;
    ASSERT_EQ(kill(ServerPid(data), SIGKILL), 0) << what;
    ASSERT_TRUE(server.process()->WaitForExit()) << what;
    ASSERT_TRUE(server.Start()) << what << "\n" << ReadServerLog(data);
    EXPECT_EQ(server.ConnectOwner().Scalar("SELECT COUNT(*) FROM ZemtarDB.probe"), "3") << what;
    EXPECT_TRUE(server.Stop()) << what;
  }
}

TEST(ServerProgram, AStartWhileAnotherServerServesTheFolderRemovesNothingAndSaysWhy) {
  TestServer server(128);
  const std::string data = server.dataFolder();
  // The first start in its first step, the marker there: the moment another
  // start would take the files for a killed start's leftovers.
  ASSERT_TRUE(server.Start(false));
  const pid_t serverPid = WaitForReservationServer(server.process()->pid());
  ASSERT_GT(serverPid, 0) << ReadServerLog(data);
  ASSERT_TRUE(StopProcess(serverPid));
  ASSERT_TRUE(Exists(data + "/" + platform::kReservationMarker));
  EXPECT_TRUE(HoldsDescriptorOf(serverPid, LockOf(data))) << "the server holds the folder's lock";

  // Frozen, the first start's processes write nothing while the second runs.
  ASSERT_TRUE(StopProcess(server.process()->pid()));
  const std::map<std::string, std::string> files = Snapshot(data);
  TempDir outputDir;
  {
    ServerProgramProcess second(server.programFolder().path(), {}, outputDir / "output.txt");
    int status = 0;
    ASSERT_TRUE(second.WaitForExit(30000, &status));
    EXPECT_NE(status, 0);
  }
  const std::string output = ReadFile(outputDir / "output.txt");
  EXPECT_NE(output.find("in use by another start of the server"), std::string::npos) << output;
  std::map<std::string, std::string> now = Snapshot(data);
  const std::string log = data + "/mysqld.err";
  ASSERT_EQ(now[log].rfind(files.at(log), 0), 0u) << "the log is kept, not rotated";
  const std::string added = now[log].substr(files.at(log).size());
  EXPECT_NE(added.find("[ERROR] mysqld: the folder " + data + " is in use"), std::string::npos) << added;
  EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
  now[log] = files.at(log);
  EXPECT_TRUE(now == files) << "the second start changed nothing";

  kill(serverPid, SIGCONT);
  kill(server.process()->pid(), SIGCONT);
  ASSERT_TRUE(WaitForReady(data)) << ReadServerLog(data);
  CreateRows(server);
  EXPECT_TRUE(server.Stop());
}

TEST(ServerProgram, AsRootAMarkerRewrittenByTheServerAccountLeadsToNothingRemoved) {
  if (!IsRoot()) GTEST_SKIP() << "only a server started by root runs as another account";
  AdoptOrphans();
  const uid_t account = ServerAccountUid();
  ASSERT_NE(account, static_cast<uid_t>(-1));
  // The server account may write the data folder: it rewrites the marker of a
  // first start whose server makes the data files, naming other folders and no
  // entries.
  for (const bool programKilled : {true, false}) {
    const char* what = programKilled ? "the program killed" : "the server killed";
    TempDir elsewhere("kolvar-elsewhere");
    fs::create_directories(elsewhere / "sub");
    WriteFile(elsewhere / "precious", "root's");
    WriteFile(elsewhere / "sub/more", "root's too");
    const std::map<std::string, std::string> outside = Snapshot(elsewhere.path());
    TestServer server(128);
    const std::string data = server.dataFolder();
    WriteFile(data + "/notes.txt", "the operator's");
    {
      ASSERT_TRUE(server.Start(false));
      const pid_t serverPid = WaitForReservationServer(server.process()->pid());
      ASSERT_GT(serverPid, 0) << what << "\n" << ReadServerLog(data);
      ASSERT_TRUE(StopProcess(serverPid)) << what;
      const std::string marker = data + "/" + platform::kReservationMarker;
      fs::remove(marker);
      WriteFile(marker, dbserver::FormatReservationMarker({{elsewhere.path(), 0, 0, {}}, {data, 0, 0, {}}}));
      ASSERT_EQ(chown(marker.c_str(), account, ServerAccountGid()), 0);
      const std::set<std::string> held = Entries(data);

      if (programKilled) {
        ASSERT_EQ(kill(server.process()->pid(), SIGKILL), 0);
        ASSERT_TRUE(server.process()->WaitForExit());
        ASSERT_TRUE(WaitForAdoptedEnd(serverPid)) << what;
        // The next start resolves the marker it did not write: nothing goes.
        // (It stops there, at the port that another program holds: no
        // server of its own changes the folder.)
        const PortHolder port(server.port());
        ASSERT_TRUE(port.listening());
        ServerProgramProcess next(server.programFolder().path());
        ASSERT_TRUE(next.WaitForExit()) << what;
        const std::string log = ReadServerLog(data);
        EXPECT_NE(log.find("is not the program's own"), std::string::npos) << what << "\n" << log;
        std::set<std::string> expected = held;
        expected.erase(platform::kReservationMarker);
        expected.insert("mysqld.err.old");
        EXPECT_EQ(Entries(data), expected) << what;
      } else {
        // The program's own undo uses the list it kept, not the file.
        ASSERT_EQ(kill(serverPid, SIGKILL), 0);
        ASSERT_TRUE(server.process()->WaitForExit()) << what;
        std::set<std::string> now = Entries(data);
        now.erase("mysqld.err.old");
        EXPECT_EQ(now, (std::set<std::string>{".tmp", "mysql", "zemtardb", "notes.txt", "mysqld.err"}))
            << what << "\n"
            << ReadServerLog(data);
      }
    }
    EXPECT_EQ(Snapshot(elsewhere.path()), outside) << what;
    EXPECT_EQ(ReadFile(data + "/notes.txt"), "the operator's") << what;
  }
}

TEST(ServerProgram, AsRootTheOperatorsFilesKeepTheirOwnerAndTheServerRuns) {
  if (!IsRoot()) GTEST_SKIP() << "only root gives the folder to the server account";
  const uid_t account = ServerAccountUid();
  TempDir elsewhere("kolvar-elsewhere");
  WriteFile(elsewhere / "root-file", "root's");
  WriteFile(elsewhere / "root-table", "root's");
  TestServer server(128);
  const std::string data = server.dataFolder();
  WriteFile(data + "/notes.txt", "the operator's");
  fs::create_directories(data + "/documents");
  WriteFile(data + "/documents/letter.txt", "the operator's");
  ASSERT_EQ(link((data + "/notes.txt").c_str(), (data + "/notes-copy.txt").c_str()), 0);
  fs::create_symlink(elsewhere / "root-file", data + "/link-to-root-file");
  // In the product's database folder too: a second name of a root file and a link.
  ASSERT_EQ(link((elsewhere / "root-table").c_str(), (data + "/zemtardb/shared.frm").c_str()), 0);
  fs::create_symlink(elsewhere / "root-file", data + "/zemtardb/linked.frm");
  // A file named as one of the server's that is a second name of root's file.
  ASSERT_EQ(link((elsewhere / "root-file").c_str(), (data + "/ib_buffer_pool").c_str()), 0);

  ASSERT_TRUE(server.Start()) << ReadServerLog(data);
  EXPECT_TRUE(server.ConnectOwner()) << "the server runs";
  const std::set<std::string> given = OwnedBy(data, account);
  for (const std::string& path :
       {data + "/notes.txt", data + "/notes-copy.txt", data + "/documents", data + "/documents/letter.txt",
        data + "/link-to-root-file", elsewhere / "root-file", data + "/zemtardb/shared.frm",
        data + "/zemtardb/linked.frm", elsewhere / "root-table", data + "/mysqld.err"})
    EXPECT_FALSE(given.count(path)) << path << " was given to the server account";
  EXPECT_TRUE(OwnedBy(elsewhere.path(), account).empty());
  for (const std::string& path : {data, data + "/zemtar1.dat", data + "/ib_logfile0", data + "/mysql",
                                  data + "/mysql/user.frm", data + "/zemtardb", data + "/.tmp"})
    EXPECT_TRUE(given.count(path)) << path << " is the server's";
  EXPECT_NE(ReadServerLog(data).find(data + "/zemtardb/shared.frm has more than one link"), std::string::npos);
  EXPECT_NE(ReadServerLog(data).find(data + "/ib_buffer_pool has more than one link"), std::string::npos);
  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(ReadFile(elsewhere / "root-file"), "root's");
  EXPECT_EQ(ReadFile(elsewhere / "root-table"), "root's");
}

TEST(ServerProgram, RefusesAFolderOfTheProgramFolderAndChangesNothing) {
  TempDir top("kolvar-top");
  OpenForServer(top.path());
  const std::string program = top / "program";
  CopyBuiltProgramFolder(program);
  fs::create_directories(program + "/DBServer/Data");
  fs::create_symlink(program + "/DBServer/Data", top / "link-into-the-program");
  struct Case {
    const char* what;
    std::string folder;
  };
  const Case cases[] = {
      {"the program folder", program},
      {"a folder that holds it", top.path()},
      {"its DBServer folder", program + "/DBServer"},
      {"a folder in DBServer", program + "/DBServer/Data"},
      {"a link into DBServer", top / "link-into-the-program"},
  };
  const int port = FreeLoopbackPort();
  // The program's own log is the one file it writes: there, and only there,
  // the operator finds why.
  const std::string serviceLog = program + "/DBServer/" + platform::kServiceLog;
  WriteFile(serviceLog, "");
  const auto withoutServiceLog = [&] {
    std::map<std::string, std::string> metadata = Metadata(top.path());
    metadata.erase(serviceLog);
    return metadata;
  };
  for (const Case& c : cases) {
    PrepareDatabaseFolder(program, c.folder);
    PointMyIni(program, c.folder, 128, port);
    const std::string logBefore = ReadFile(serviceLog);
    const std::map<std::string, std::string> before = withoutServiceLog();
    const std::set<std::string> given = OwnedBy(top.path(), ServerAccountUid());
    TempDir outputDir;
    ServerProgramProcess server(program, {}, outputDir / "output.txt");
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(30000, &status)) << c.what;
    EXPECT_NE(status, 0) << c.what;
    const std::string output = ReadFile(outputDir / "output.txt");
    EXPECT_NE(output.find("the server is not started there and nothing was changed"), std::string::npos)
        << c.what << ": " << output;
    EXPECT_TRUE(withoutServiceLog() == before) << c.what;
    const std::string logged = ReadFile(serviceLog).substr(logBefore.size());
    EXPECT_NE(logged.find(" [ERROR] mysqld: "), std::string::npos) << c.what;
    EXPECT_NE(logged.find("the server is not started there and nothing was changed"), std::string::npos)
        << c.what << ": " << logged;
    EXPECT_EQ(OwnedBy(top.path(), ServerAccountUid()), given) << c.what;
  }
  // Beside the program folder's own folders, a database folder is served.
  const std::string data = program + "/Data/DB1";
  PrepareDatabaseFolder(program, data);
  PointMyIni(program, data, 128, port);
  ServerProgramProcess server(program);
  EXPECT_TRUE(WaitForReady(data)) << ReadServerLog(data);
  server.Signal(SIGTERM);
  EXPECT_TRUE(server.WaitForExit());
}

// Second names (bind mounts) of folders of DBServer as the data folder: the
// program refuses them as the folders they show, before anything is given or
// written; walking up from a bind of DBServer/share never meets DBServer.
TEST(ServerProgram, RefusesABindMountOfAFolderOfTheServerAndChangesNothing) {
  TempDir top("kolvar-top");
  OpenForServer(top.path());
  const std::string program = top / "program";
  CopyBuiltProgramFolder(program);
  fs::create_directories(program + "/DBServer/Data");
  PrepareDatabaseFolder(program, program + "/DBServer/Data");
  const BindMount share(program + "/DBServer/share");
  const BindMount whole(program);
  const BindMount holding(top.path());
  for (const BindMount* mount : {&share, &whole, &holding}) ASSERT_TRUE(mount->mounted()) << mount->error();
  const int port = FreeLoopbackPort();
  // The program's own log is the one file it writes, with the refusal.
  const std::string serviceLog = program + "/DBServer/" + platform::kServiceLog;
  WriteFile(serviceLog, "");
  const auto withoutServiceLog = [&] {
    std::map<std::string, std::string> metadata = Metadata(program + "/DBServer");
    metadata.erase(serviceLog);
    return metadata;
  };
  for (const std::string& data : {share.path(), whole / "DBServer/Data", holding / "program/DBServer/Data"}) {
    PointMyIni(program, data, 128, port);
    const std::map<std::string, std::string> before = withoutServiceLog();
    const std::set<std::string> given = OwnedBy(program + "/DBServer", ServerAccountUid());
    TempDir outputDir;
    ServerProgramProcess server(program, {}, outputDir / "output.txt");
    int status = 0;
    ASSERT_TRUE(server.WaitForExit(30000, &status)) << data;
    EXPECT_NE(status, 0) << data;
    const std::string output = ReadFile(outputDir / "output.txt");
    EXPECT_NE(output.find("the folder " + data + " lies in the server's folder"), std::string::npos)
        << data << ": " << output;
    EXPECT_TRUE(withoutServiceLog() == before) << data << ": nothing in DBServer written or given";
    EXPECT_NE(ReadFile(serviceLog).find("the folder " + data + " lies in the server's folder"), std::string::npos)
        << data;
    EXPECT_EQ(OwnedBy(program + "/DBServer", ServerAccountUid()), given) << data;
  }
}
