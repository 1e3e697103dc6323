// The marker of a server's first start on a database folder, and the undoing
// of what such a start added, on folders the test fills itself.
#include "dbserver/FirstReservation.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>

#include "dbserver/FolderLocks.h"
#include "dbserver/ServerLog.h"
#include "platform/ServerFiles.h"
#include "tests/support/TempDir.h"

using dbserver::FirstReservation;
using dbserver::FolderEntries;
using dbserver::FolderLocks;
using dbserver::ResolveUnfinishedReservation;
using dbserver::ServerConfig;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

// A database folder as its creation leaves it (the system tables, the
// schema's folder) with a file of the operator's, and my.ini's view of it.
ServerConfig CreatedFolder(const TempDir& dir) {
  fs::create_directories(dir / "mysql");
  WriteFile(dir / "mysql/user.frm", "frm");
  fs::create_directories(dir / "zemtardb");
  WriteFile(dir / "notes.txt", "the operator's");
  ServerConfig config;
  config.dataDir = dir.path();
  config.dataHomeDir = dir.path();
  config.dataFiles = {{dir / "zemtar1.dat", 128 << 20}};
  config.tempDirs = {dir / ".tmp"};
  config.pidFile = dir / "mysqld.pid";
  config.socketPath = dir / "mysqld.sock";
  return config;
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What a first start adds: data files, the redo log, the server's small
// files.
void AddServerFiles(const TempDir& dir) {
  WriteFile(dir / "zemtar1.dat", "");
  fs::resize_file(dir / "zemtar1.dat", 128 << 20);  // at its reserved size, sparse
  WriteFile(dir / "ib_logfile0", "redo");
  WriteFile(dir / "aria_log_control", "aria");
  WriteFile(dir / "mysqld.pid", "123");
  fs::create_directories(dir / ".tmp");
}

const std::set<std::string> kServerFiles{"zemtar1.dat", "ib_logfile0", "aria_log_control", "mysqld.pid", ".tmp"};
const std::set<std::string> kCreated{"mysql", "zemtardb", "notes.txt"};

// A first start whose program was killed while its server made the data
// files: its marker is written and stays, with the files its server made.
void LeaveKilledFirstStart(const ServerConfig& config, const TempDir& dir) {
  {
    const FolderLocks folders(config);
    (void)FirstReservation(config, folders);
  }
  AddServerFiles(dir);
}

std::string Resolve(const ServerConfig& config) {
  const FolderLocks folders(config);
  return ResolveUnfinishedReservation(config, folders);
}

// Every entry under `folder`, for comparing a folder before and after.
std::set<std::string> Tree(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(entry.path().string());
  return names;
}

}  // namespace

TEST(FirstReservation, TheMarkerKeepsAnyNameAndRefusesWhatIsNotOne) {
  const std::vector<FolderEntries> folders{{"/data/БД 1", 2049, 77, {"a%b", "line\nbreak", "tab\there", "zemtar1.dat"}},
                                           {"/home/files", 12, 13, {"x"}}};
  std::vector<FolderEntries> back;
  ASSERT_TRUE(dbserver::ParseReservationMarker(dbserver::FormatReservationMarker(folders), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].folder, folders[0].folder);
  EXPECT_EQ(back[0].device, 2049u);
  EXPECT_EQ(back[0].inode, 77u);
  EXPECT_EQ(back[0].names, folders[0].names);
  EXPECT_EQ(back[1].names, folders[1].names);

  const std::string text = dbserver::FormatReservationMarker(folders);
  const std::string header = text.substr(0, text.find('\n') + 1);
  for (const std::string& bad :
       {std::string(), text.substr(0, text.size() - 1), "junk\n" + text, text + "entry=../etc\n", text + "entry=%4\n",
        text + "other=1\n", header + "folder=/d\nentry=x\n", header + "folder=/d\nidentity=1\n",
        header + "folder=/d\nidentity=a:2\n", text + "folder=/e\n"})
    EXPECT_FALSE(dbserver::ParseReservationMarker(bad, back)) << bad;
}

TEST(FirstReservation, AFailedStartRemovesTheServersFilesItAddedAndNothingElse) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  {
    const FolderLocks folders(config);
    FirstReservation reservation(config, folders);
    EXPECT_TRUE(Exists(dir / platform::kReservationMarker));
    AddServerFiles(dir);
    WriteFile(dir / dbserver::ServerLog::kFileName, "[ERROR] InnoDB: out of disk space");
    WriteFile(dir / "mysql/aria_table.MAD", "the server's own file in a folder that was there");
    WriteFile(dir / "letter.txt", "the operator's, saved while the server started");
    const std::vector<std::string> removed = reservation.Undo();
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), kServerFiles);
  }
  std::set<std::string> expected = kCreated;
  expected.insert({dbserver::ServerLog::kFileName, "letter.txt"});  // the cause stays for the manager
  EXPECT_EQ(Entries(dir.path()), expected);
  EXPECT_TRUE(Exists(dir / "mysql/aria_table.MAD")) << "only the folder's own entries are undone";
}

TEST(FirstReservation, TheUndoUsesTheListItKeptNotTheFileOnDisk) {
  // The data folder belongs to the server's account, which may rewrite the
  // marker: here a well-formed one that names this folder and another one,
  // each by its true identity, and lists no entries. A start that adds a
  // second data file to a database fails; the database's first data file and
  // redo log, and the other folder's files, must stay.
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "precious", "x");
  WriteFile(elsewhere / "ib_logfile0", "another database's redo log");
  ServerConfig config = CreatedFolder(dir);
  WriteFile(dir / "zemtar1.dat", "the database's data");
  WriteFile(dir / "ib_logfile0", "its redo log");
  config.dataFiles.push_back({dir / "zemtar2.dat", 1 << 20});
  const std::set<std::string> before = Entries(dir.path());
  const std::set<std::string> outside = Tree(elsewhere.path());
  const auto listingNothing = [](const std::string& folder) {
    struct stat st {};
    EXPECT_EQ(stat(folder.c_str(), &st), 0);
    return FolderEntries{folder, st.st_dev, st.st_ino, {}};
  };
  {
    const FolderLocks folders(config);
    FirstReservation reservation(config, folders);
    WriteFile(dir / "zemtar2.dat", "");
    WriteFile(dir / "aria_log_control", "aria");
    fs::remove(dir / platform::kReservationMarker);
    WriteFile(dir / platform::kReservationMarker,
              dbserver::FormatReservationMarker({listingNothing(dir.path()), listingNothing(elsewhere.path())}));
    const std::vector<std::string> removed = reservation.Undo();
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"zemtar2.dat", "aria_log_control"}));
  }
  EXPECT_EQ(Entries(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "zemtar1.dat"), "the database's data");
  EXPECT_EQ(ReadFile(dir / "ib_logfile0"), "its redo log");
  EXPECT_EQ(Tree(elsewhere.path()), outside);
  EXPECT_EQ(ReadFile(dir / "mysql/user.frm"), "frm");
}

TEST(FirstReservation, ASuccessfulStartKeepsItsFilesAndDropsTheMarker) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  {
    const FolderLocks folders(config);
    FirstReservation reservation(config, folders);
    AddServerFiles(dir);
    EXPECT_TRUE(reservation.Complete());
    EXPECT_FALSE(reservation.pending());
    EXPECT_TRUE(reservation.Undo().empty()) << "nothing to undo once it is complete";
  }
  EXPECT_FALSE(Exists(dir / platform::kReservationMarker));
  EXPECT_TRUE(Exists(dir / "zemtar1.dat"));
  EXPECT_EQ(Resolve(config), "");
}

TEST(FirstReservation, AServerThatLeftADataFileShortOfItsSizeHasFailedAndIsUndone) {
  // The server shut down "cleanly", but a data file is not what my.ini
  // reserves: the database is never served and the marker's undo runs.
  struct Case {
    const char* what;
    void (*spoil)(const TempDir& dir);
  };
  const Case cases[] = {
      {"missing", [](const TempDir& dir) { fs::remove(dir / "zemtar1.dat"); }},
      {"a byte short", [](const TempDir& dir) { fs::resize_file(dir / "zemtar1.dat", (128 << 20) - 1); }},
      {"empty", [](const TempDir& dir) { fs::resize_file(dir / "zemtar1.dat", 0); }},
      {"a link to a file at size",
       [](const TempDir& dir) {
         fs::rename(dir / "zemtar1.dat", dir / "zemtardb/big");
         fs::create_symlink(dir / "zemtardb/big", dir / "zemtar1.dat");
       }},
      {"a folder",
       [](const TempDir& dir) {
         fs::remove(dir / "zemtar1.dat");
         fs::create_directories(dir / "zemtar1.dat");
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ServerConfig config = CreatedFolder(dir);
    const FolderLocks folders(config);
    FirstReservation reservation(config, folders);
    AddServerFiles(dir);
    c.spoil(dir);
    try {
      reservation.Complete();
      ADD_FAILURE() << c.what << ": completed";
    } catch (const dbserver::StartError& e) {
      EXPECT_NE(std::string(e.what()).find("zemtar1.dat"), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_TRUE(reservation.pending()) << c.what;
    EXPECT_TRUE(Exists(dir / platform::kReservationMarker)) << c.what;
    reservation.Undo();
    fs::remove_all(dir / "zemtardb/big");
    EXPECT_EQ(Entries(dir.path()), kCreated) << c.what;
  }
  // At its size, or larger (an autoextended file), the start is complete.
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  const FolderLocks folders(config);
  FirstReservation reservation(config, folders);
  AddServerFiles(dir);
  fs::resize_file(dir / "zemtar1.dat", (128 << 20) + 1);
  EXPECT_TRUE(reservation.Complete());
}

TEST(FirstReservation, AMarkerThatCannotBeRemovedLeavesTheReservationToBeUndone) {
  // The files are never served while the marker stays: a reservation whose
  // marker will not go is undone like a failed one.
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  const FolderLocks folders(config);
  FirstReservation reservation(config, folders);
  AddServerFiles(dir);
  fs::remove(dir / platform::kReservationMarker);
  fs::create_directories(fs::path(dir / platform::kReservationMarker) / "in the way");
  EXPECT_FALSE(reservation.Complete());
  EXPECT_TRUE(reservation.pending());
  fs::remove_all(dir / platform::kReservationMarker);
  const std::vector<std::string> removed = reservation.Undo();
  EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()), kServerFiles);
  EXPECT_EQ(Entries(dir.path()), kCreated);
}

TEST(FirstReservation, TheNextStartUndoesWhatAKilledReservationAddedInEachFolder) {
  // The data files in a folder of their own (innodb_data_home_dir), and the
  // data folder: both as their creation left them.
  TempDir dir, home;
  ServerConfig config = CreatedFolder(dir);
  config.dataHomeDir = home.path();
  config.dataFiles = {{home / "zemtar1.dat", 128 << 20}};
  WriteFile(home / "readme", "the operator's");
  {
    const FolderLocks folders(config);
    (void)FirstReservation(config, folders);
  }
  WriteFile(home / "zemtar1.dat", "");
  WriteFile(dir / "ib_logfile0", "redo");
  fs::create_directories(dir / ".tmp");

  const std::string note = Resolve(config);
  EXPECT_NE(note.find("ended before its data files were made; removed what it added"), std::string::npos) << note;
  EXPECT_EQ(Entries(dir.path()), kCreated);
  EXPECT_EQ(Entries(home.path()), std::set<std::string>{"readme"});
  EXPECT_EQ(ReadFile(dir / "mysql/user.frm"), "frm");
  EXPECT_EQ(Resolve(config), "") << "resolved once";
}

TEST(FirstReservation, AStartThatAddsToADatabaseNeverRemovesItsFiles) {
  // A database whose first data file exists, and a start that adds a second.
  TempDir dir;
  ServerConfig config = CreatedFolder(dir);
  config.dataFiles.push_back({dir / "zemtar2.dat", 1 << 20});
  WriteFile(dir / "zemtar1.dat", "the database's data");
  WriteFile(dir / "ib_logfile0", "its redo log");
  {
    const FolderLocks folders(config);
    (void)FirstReservation(config, folders);
  }
  WriteFile(dir / "zemtar2.dat", "");
  Resolve(config);
  EXPECT_FALSE(Exists(dir / "zemtar2.dat"));
  EXPECT_EQ(ReadFile(dir / "zemtar1.dat"), "the database's data");
  EXPECT_EQ(ReadFile(dir / "ib_logfile0"), "its redo log");
}

TEST(FirstReservation, AFolderThatAnotherStartHoldsIsNotTouched) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  const FolderLocks running(config);
  FirstReservation reservation(config, running);
  AddServerFiles(dir);
  EXPECT_THROW(Resolve(config), dbserver::FolderInUse);
  EXPECT_TRUE(Exists(dir / "zemtar1.dat"));
  EXPECT_TRUE(Exists(dir / platform::kReservationMarker));
}

TEST(FirstReservation, AMarkerThatIsNotTheProgramsOwnLeadsToNothingRemoved) {
  TempDir elsewhere;
  WriteFile(elsewhere / "precious", "x");
  struct Case {
    const char* what;
    void (*spoil)(const std::string& marker, const TempDir& elsewhere);
  };
  const Case cases[] = {
      {"writable by its group", [](const std::string& m, const TempDir&) { chmod(m.c_str(), 0660); }},
      {"writable by everyone", [](const std::string& m, const TempDir&) { chmod(m.c_str(), 0606); }},
      {"a second link elsewhere",
       [](const std::string& m, const TempDir& e) { ASSERT_EQ(link(m.c_str(), (e / "link").c_str()), 0); }},
      {"a link to the real marker",
       [](const std::string& m, const TempDir& e) {
         fs::rename(m, e / "marker");
         fs::create_symlink(e / "marker", m);
       }},
      {"a folder's marker moved here",
       [](const std::string& m, const TempDir&) {
         TempDir other;
         const ServerConfig config = CreatedFolder(other);
         {
           const FolderLocks folders(config);
           (void)FirstReservation(config, folders);
         }
         fs::rename(other / platform::kReservationMarker, m);
       }},
      {"not a marker", [](const std::string& m, const TempDir&) { WriteFile(m, "rm -rf /\n"); }},
      {"an earlier program's, written while its server could serve",
       [](const std::string& m, const TempDir&) {
         const std::string text = ReadFile(m);
         WriteFile(m, "first start of the server; entries before it:" + text.substr(text.find('\n')));
       }},
      {"the server account's",
       [](const std::string& m, const TempDir& e) {
         // As root: a file of the account, listing another folder and no entries.
         const passwd* account = getpwnam("mysql");
         if (geteuid() == 0 && account) {
           WriteFile(m, dbserver::FormatReservationMarker({{e.path(), 0, 0, {}}}));
           ASSERT_EQ(chown(m.c_str(), account->pw_uid, account->pw_gid), 0);
         } else {
           chmod(m.c_str(), 0666);
         }
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ServerConfig config = CreatedFolder(dir);
    LeaveKilledFirstStart(config, dir);
    const std::string marker = dir / platform::kReservationMarker;
    c.spoil(marker, elsewhere);
    std::set<std::string> before = Entries(dir.path());
    const std::set<std::string> outside = Tree(elsewhere.path());

    const std::string note = Resolve(config);
    EXPECT_NE(note.find("nothing else was touched"), std::string::npos) << c.what << ": " << note;
    before.erase(platform::kReservationMarker);
    std::set<std::string> after = Entries(dir.path());
    after.erase(platform::kReservationMarker);
    EXPECT_EQ(after, before) << c.what;
    EXPECT_EQ(Tree(elsewhere.path()), outside) << c.what;
    fs::remove(elsewhere / "link");
    fs::remove(elsewhere / "marker");
  }
}
