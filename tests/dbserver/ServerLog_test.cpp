// The server log's progress line and the order of the lines around it,
// driven with data files that the test grows itself.
#include "dbserver/ServerLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/FileDescriptor.h"
#include "tests/support/TempDir.h"

using dbserver::DataFile;
using dbserver::ServerLog;
using testing_support::Exists;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

// Sizes are written in MiB so the progress figures equal each total size divided by this: 120 * MB
// reads as 120.
constexpr std::uint64_t MB = 1 << 20;

// The empty write creates the file, and truncate then extends it to `bytes` without writing them.
// An ASSERT that fails here returns only from this helper, not from the test.
void Resize(const std::string& path, std::uint64_t bytes) {
  testing_support::WriteFile(path, "");  // creates it
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
}

// The test's folder opened as the program opens its data folder.
struct OpenedDir {
  // O_DIRECTORY makes the open fail unless the path is a folder. O_CLOEXEC keeps the descriptor
  // out of any child that is started.
  explicit OpenedDir(const TempDir& dir) : fd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  platform::FileDescriptor fd;
};

// The log's lines after the first (the program's own start note is not written here).
std::string Log(const TempDir& dir) { return ReadFile(dir / ServerLog::kFileName); }

}  // namespace

// The figures are running totals over all files: 120, then 200 when the first file is full, then
// 200 + 100 = 300 when the second one is. Reaching the full 300 closes the line and lets the held
// line out.
TEST(ServerLog, ProgressLineGrowsAndHoldsLinesUntilTheFilesAreComplete) {
  TempDir dir;
  const OpenedDir opened(dir);
  ServerLog log(opened.fd.get(), dir.path(), {{dir / "zemtar1.dat", 200 * MB}, {dir / "zemtar2.dat", 100 * MB}});
  EXPECT_TRUE(Exists(dir / ServerLog::kFileName)) << "created at once";

  // Written before any Measure, when no progress line is open yet, so it goes straight into the
  // file.
  log.ServerLine("InnoDB: Setting file zemtar1.dat size to 200.000MiB.");
  Resize(dir / "zemtar1.dat", 120 * MB);
  log.Measure();
  log.ServerLine("while allocating");  // cannot go into the open progress line: held
  Resize(dir / "zemtar1.dat", 200 * MB);
  log.Measure();
  // There is no trailing newline because the progress line is still open. "while allocating" is
  // absent because it stays held until the line closes.
  EXPECT_EQ(Log(dir), "InnoDB: Setting file zemtar1.dat size to 200.000MiB.\nInnoDB: Progress in MB: 120 200");

  Resize(dir / "zemtar2.dat", 100 * MB);
  log.Measure();
  // Both files are at their full sizes (300 of 300 MB), so nothing is pending any more.
  EXPECT_FALSE(log.AllocationPending());
  log.ServerLine("/usr/sbin/mariadbd: ready for connections.");
  EXPECT_EQ(Log(dir),
            "InnoDB: Setting file zemtar1.dat size to 200.000MiB.\n"
            "InnoDB: Progress in MB: 120 200 300\n"
            "while allocating\n"
            "/usr/sbin/mariadbd: ready for connections.\n");
}

// AllocationDone ends the line with whatever size the files reached, full or short, without any
// Measure before it.
TEST(ServerLog, TheEndOfTheReservationCompletesTheProgressLineWithTheSizeReached) {
  struct Case {
    std::uint64_t reachedMB;
    const char* log;
  };
  // Reserved at once, or short of the size: the figure reached ends the line.
  for (const Case& c :
       {Case{300, "InnoDB: Progress in MB: 300\nlater\n"}, Case{250, "InnoDB: Progress in MB: 250\nlater\n"}}) {
    TempDir dir;
    const OpenedDir opened(dir);
    ServerLog log(opened.fd.get(), dir.path(), {{dir / "zemtar1.dat", 300 * MB}});
    Resize(dir / "zemtar1.dat", c.reachedMB * MB);
    // No Measure was called, so AllocationDone alone opens the line with one figure (300 or 250)
    // and closes it.
    log.AllocationDone();
    EXPECT_FALSE(log.AllocationPending());
    log.ServerLine("later");
    EXPECT_EQ(Log(dir), c.log) << c.reachedMB;
  }
}

TEST(ServerLog, ALineThatOnlyQuotesTheWordsWaitsWhileTheProgressLineIsOpen) {
  // The server's lines quote the folder, whose name may be anything.
  TempDir dir;
  // The folder's own name contains the words that mark the server as ready.
  const std::string folder = dir / "ready for connections";
  const OpenedDir opened(dir);
  ServerLog log(opened.fd.get(), dir.path(), {{dir / "zemtar1.dat", 200 * MB}});
  Resize(dir / "zemtar1.dat", 100 * MB);
  log.Measure();
  log.ServerLine("[Note] " + folder + ": ready for connections.");
  // At 100 of 200 MB the line is still held, although its text contains "ready for connections".
  EXPECT_TRUE(log.AllocationPending());
  EXPECT_EQ(Log(dir), "InnoDB: Progress in MB: 100");
  Resize(dir / "zemtar1.dat", 200 * MB);
  log.Measure();
  EXPECT_EQ(Log(dir), "InnoDB: Progress in MB: 100 200\n[Note] " + folder + ": ready for connections.\n");
}

TEST(ServerLog, WithoutMissingFilesLinesPassStraightThrough) {
  TempDir dir;
  const OpenedDir opened(dir);
  // With no files to wait for, no progress line is ever opened, and Measure adds nothing.
  ServerLog log(opened.fd.get(), dir.path(), {});
  log.ServerLine("a");
  log.ServerLine("ready for connections");
  log.Measure();
  EXPECT_EQ(Log(dir), "a\nready for connections\n");
}

TEST(ServerLog, AServerThatEndsMidwayClosesTheLineAndWritesWhatWasHeld) {
  TempDir dir;
  const OpenedDir opened(dir);
  ServerLog log(opened.fd.get(), dir.path(), {{dir / "zemtar1.dat", 300 * MB}});
  Resize(dir / "zemtar1.dat", 100 * MB);
  log.Measure();
  log.ServerLine("[ERROR] disk full");
  // The server ends at 100 of 300 MB. The open line is closed where it stands, the held line
  // follows it, and later lines pass straight through.
  log.ServerEnded();
  log.ServerLine("last");
  EXPECT_EQ(Log(dir), "InnoDB: Progress in MB: 100\n[ERROR] disk full\nlast\n");
}

TEST(ServerLog, KeepsThePreviousLogAside) {
  TempDir dir;
  testing_support::WriteFile(dir / "mysqld.err", "old run\n");
  const OpenedDir opened(dir);
  ServerLog log(opened.fd.get(), dir.path(), {});
  log.Note("started");
  // The earlier run's log is moved aside whole, under the ".old" name.
  EXPECT_EQ(ReadFile(dir / "mysqld.err.old"), "old run\n");
  // The text is searched for rather than compared, since the start of the note's line is not fixed
  // by this test.
  EXPECT_NE(Log(dir).find("[Note] mysqld: started\n"), std::string::npos);
  EXPECT_EQ(Log(dir).find("old run"), std::string::npos);
}

TEST(ServerLog, AMissingFolderIsAStartError) {
  // Both the descriptor (-1) and the path are unusable, and the constructor is expected to throw
  // StartError.
  EXPECT_THROW(ServerLog(-1, "/nonexistent/folder", {}), dbserver::StartError);
}

// The program's own log takes a refusal line by line, stays below its bound,
// and is written only as the program's own plain file of one name.
TEST(ServiceLog, AppendsRefusalsWithinItsBoundToItsOwnFileOnly) {
  TempDir dir;
  const std::string log = dir / platform::kServiceLog;
  dbserver::AppendToServiceLog(dir.path(), "first refusal");
  dbserver::AppendToServiceLog(dir.path(), "second refusal");
  const std::string text = ReadFile(log);
  // ASSERT, so that the next check does not run on text that lacks the first refusal.
  ASSERT_NE(text.find(" 0 [ERROR] mysqld: first refusal\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" 0 [ERROR] mysqld: second refusal\n")) << text;

  // The file is left 10 bytes short of the bound, so appending any refusal would take it past that
  // bound.
  testing_support::WriteFile(log, std::string(platform::kServiceLogBytes - 10, 'x'));
  dbserver::AppendToServiceLog(dir.path(), "past the bound");
  const std::string fresh = ReadFile(log);
  EXPECT_TRUE(fresh.ends_with(" 0 [ERROR] mysqld: past the bound\n")) << "the refusal is kept";
  // Under 200 bytes means the earlier filler was dropped and only the new line remains.
  EXPECT_LT(fresh.size(), 200u) << "and the log starts afresh";

  struct Case {
    const char* what;
    std::function<void(const std::string& other)> plant;
  };
  const Case cases[] = {
      {"a link", [&](const std::string& other) { ASSERT_EQ(symlink(other.c_str(), log.c_str()), 0); }},
      {"a second name", [&](const std::string& other) { ASSERT_EQ(link(other.c_str(), log.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    // The log's name must be free, because symlink and link both fail when the name already
    // exists.
    std::filesystem::remove(log);
    const std::string other = dir / "other";
    testing_support::WriteFile(other, "someone's");
    c.plant(other);
    dbserver::AppendToServiceLog(dir.path(), "refusal");
    // Whatever the append did, the other file's content must be unchanged.
    EXPECT_EQ(ReadFile(other), "someone's") << c.what;
  }
}
