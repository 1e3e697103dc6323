// The marker of a server's first start on a database folder, and the undoing
// of what such a start added, on folders the test fills itself.
#include "dbserver/FirstReservation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "dbserver/ServerLog.h"
#include "platform/ServerFiles.h"
#include "tests/support/TempDir.h"

using dbserver::FirstReservation;
using dbserver::FolderEntries;
using dbserver::ResolveUnfinishedReservation;
using dbserver::ServerConfig;
using testing_support::Exists;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

// A database folder as its creation leaves it: the system tables and the
// schema's folder, and the previous start's log.
ServerConfig CreatedFolder(const TempDir& dir) {
  fs::create_directories(dir / "mysql");
  WriteFile(dir / "mysql/user.frm", "frm");
  fs::create_directories(dir / "zemtardb");
  WriteFile(dir / "notes.txt", "the operator's");
  ServerConfig config;
  config.dataDir = dir.path();
  config.dataHomeDir = dir.path();
  return config;
}

std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// What a first start adds: data files, the redo log, the server's small files.
void AddServerFiles(const TempDir& dir) {
  WriteFile(dir / "zemtar1.dat", "");
  WriteFile(dir / "ib_logfile0", "redo");
  WriteFile(dir / "aria_log_control", "aria");
  fs::create_directories(dir / ".tmp");
}

const std::set<std::string> kCreated{"mysql", "zemtardb", "notes.txt"};

}  // namespace

TEST(FirstReservation, TheMarkerKeepsAnyNameAndRefusesWhatIsNotOne) {
  const std::vector<FolderEntries> folders{{"/data/БД 1", {"a%b", "line\nbreak", "tab\there", "zemtar1.dat"}},
                                           {"/home/files", {"x"}}};
  std::vector<FolderEntries> back;
  ASSERT_TRUE(dbserver::ParseReservationMarker(dbserver::FormatReservationMarker(folders), back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].folder, folders[0].folder);
  EXPECT_EQ(back[0].names, folders[0].names);
  EXPECT_EQ(back[1].names, folders[1].names);

  const std::string text = dbserver::FormatReservationMarker(folders);
  for (const std::string& bad : {std::string(), text.substr(0, text.size() - 1), "junk\n" + text,
                                 text + "entry=../etc\n", text + "entry=%4\n", text + "other=1\n"})
    EXPECT_FALSE(dbserver::ParseReservationMarker(bad, back)) << bad;
}

TEST(FirstReservation, AFailedStartRemovesWhatItAddedAndNothingElse) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  {
    FirstReservation reservation(config);
    EXPECT_TRUE(Exists(dir / platform::kReservationMarker));
    AddServerFiles(dir);
    WriteFile(dir / dbserver::ServerLog::kFileName, "[ERROR] InnoDB: out of disk space");
    WriteFile(dir / "mysql/aria_table.MAD", "the server's own file in a folder that was there");
    const std::vector<std::string> removed = reservation.Undo();
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string>{"zemtar1.dat", "ib_logfile0", "aria_log_control", ".tmp"}));
  }
  std::set<std::string> expected = kCreated;
  expected.insert(dbserver::ServerLog::kFileName);  // the cause stays for the manager
  EXPECT_EQ(Entries(dir.path()), expected);
  EXPECT_TRUE(Exists(dir / "mysql/aria_table.MAD")) << "only the folder's own entries are undone";
}

TEST(FirstReservation, ASuccessfulStartKeepsItsFilesAndDropsTheMarker) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  FirstReservation reservation(config);
  AddServerFiles(dir);
  EXPECT_TRUE(reservation.Succeeded());
  EXPECT_FALSE(reservation.pending());
  EXPECT_TRUE(reservation.Undo().empty()) << "nothing to undo once it succeeded";
  EXPECT_FALSE(Exists(dir / platform::kReservationMarker));
  EXPECT_TRUE(Exists(dir / "zemtar1.dat"));
  EXPECT_EQ(ResolveUnfinishedReservation(config), "");
}

TEST(FirstReservation, ALeftoverIsUndoneAtTheNextStartUnlessItsServerWasReady) {
  struct Case {
    const char* what;
    std::string previousLog;
    bool undone;
  };
  const Case cases[] = {
      {"killed while reserving", "InnoDB: Progress in MB: 64", true},
      {"no log at all", "", true},
      {"killed after its server was ready",
       "InnoDB: Progress in MB: 128\n2026-01-01 10:00:00 0 [Note] /usr/sbin/mariadbd: ready for connections.\n", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const ServerConfig config = CreatedFolder(dir);
    // A marker left by a start whose program was killed: written, never removed.
    (void)FirstReservation(config);
    AddServerFiles(dir);
    if (!c.previousLog.empty()) WriteFile(dir / dbserver::ServerLog::kFileName, c.previousLog);

    const std::string note = ResolveUnfinishedReservation(config);
    EXPECT_NE(note, "") << c.what;
    EXPECT_FALSE(Exists(dir / platform::kReservationMarker)) << c.what;
    EXPECT_EQ(Exists(dir / "zemtar1.dat"), !c.undone) << c.what << ": " << note;
    EXPECT_EQ(Exists(dir / "ib_logfile0"), !c.undone) << c.what;
    EXPECT_TRUE(Exists(dir / "notes.txt")) << c.what;
    EXPECT_TRUE(Exists(dir / "mysql/user.frm")) << c.what;
    EXPECT_EQ(ResolveUnfinishedReservation(config), "") << c.what << ": resolved once";
  }
}

TEST(FirstReservation, AStartThatAddsToADatabaseNeverRemovesItsFiles) {
  // A database whose first data file exists, and a start that adds a second.
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  WriteFile(dir / "zemtar1.dat", "the database's data");
  WriteFile(dir / "ib_logfile0", "its redo log");
  (void)FirstReservation(config);
  WriteFile(dir / "zemtar2.dat", "");
  ResolveUnfinishedReservation(config);
  EXPECT_FALSE(Exists(dir / "zemtar2.dat"));
  EXPECT_EQ(testing_support::ReadFile(dir / "zemtar1.dat"), "the database's data");
  EXPECT_EQ(testing_support::ReadFile(dir / "ib_logfile0"), "its redo log");
}

TEST(FirstReservation, AReservationThatRunsIsNoLeftover) {
  TempDir dir;
  const ServerConfig config = CreatedFolder(dir);
  FirstReservation running(config);
  AddServerFiles(dir);
  EXPECT_THROW(ResolveUnfinishedReservation(config), dbserver::StartError);
  EXPECT_TRUE(Exists(dir / "zemtar1.dat"));
  EXPECT_TRUE(Exists(dir / platform::kReservationMarker));
}

TEST(FirstReservation, AMarkerNamesNoFolderButItsOwn) {
  // A marker that lists another folder: that folder is left alone.
  TempDir dir, elsewhere;
  const ServerConfig config = CreatedFolder(dir);
  WriteFile(elsewhere / "precious", "x");
  WriteFile(dir / platform::kReservationMarker,
            dbserver::FormatReservationMarker({{dir.path(), kCreated}, {elsewhere.path(), {}}}));
  AddServerFiles(dir);
  ResolveUnfinishedReservation(config);
  EXPECT_TRUE(Exists(elsewhere / "precious"));
  EXPECT_FALSE(Exists(dir / "zemtar1.dat"));
  EXPECT_TRUE(Exists(dir / "notes.txt"));
}
