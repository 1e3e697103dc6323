// The file-system seam's real calls: replacing whole, reading only regular
// files of a bounded size, copying exclusively, and the fault wrapper.
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::files;
using testing_support::FaultyFileSystem;
using testing_support::FileOp;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Counts the entries whose name begins with a dot, the form a writer's temporaries take
// (".Kolvar.ini.abc123" further down); the test folders hold no other such names, so any count
// above zero means a temporary was left behind.
int LeftoverCount(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().native().front() == '.';
  return n;
}

// Given a mode, ReplaceFile creates the file with it; given none, it keeps the mode of the file it
// replaces, which the chmod to 0640 between the two writes shows. It returns 0 on success and an
// errno otherwise.
TEST(FileSystemReplace, WritesWholeKeepsTheModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir / "Kolvar.ini";
  ASSERT_EQ(files().ReplaceFile(file, "first\r\n", 0600), 0);
  EXPECT_EQ(ReadFile(file), "first\r\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
  // bits of st_mode.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  chmod(file.c_str(), 0640);
  ASSERT_EQ(files().ReplaceFile(file, "second\r\n"), 0);
  EXPECT_EQ(ReadFile(file), "second\r\n");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(LeftoverCount(dir.path()), 0);
}

// A symlink, a FIFO and a directory at the path are each refused with EINVAL. The link's target
// keeps its bytes, so a refusal never writes through the link, and no temporary is left in any of
// the three cases.
TEST(FileSystemReplace, RefusesAPathThatIsNoRegularFileAndTouchesNothing) {
  TempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "keep");
  chmod(target.c_str(), 0600);
  const std::string link = dir / "Kolvar.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(files().ReplaceFile(link, "evil"), EINVAL);
  EXPECT_EQ(ReadFile(target), "keep");
  const std::string fifo = dir / "my.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(files().ReplaceFile(fifo, "x"), EINVAL);
  fs::create_directory(dir / "folder");
  EXPECT_EQ(files().ReplaceFile(dir / "folder", "x"), EINVAL);
  EXPECT_EQ(LeftoverCount(dir.path()), 0);
}

// The real file system, but the names of the temporary files pass through
// the test: `plant` may put something at a name before the writer uses it, as
// someone racing the writer could.
class PlantingFileSystem : public platform::FileSystem {
 public:
  // Takes the base class's name, then runs the plant for this call's index, if there is one,
  // before handing the name back. asked counts every call, including those past the last plant,
  // which lets the test count how many names the writer tried.
  std::filesystem::path TemporaryName(const std::filesystem::path& path) override {
    const std::filesystem::path name = FileSystem::TemporaryName(path);
    if (asked < static_cast<int>(plants.size())) plants[static_cast<std::size_t>(asked)](name.native());
    ++asked;
    return name;
  }
  std::vector<std::function<void(const std::string&)>> plants;
  int asked = 0;
};

// Three names are spoiled in turn, with a symlink, a hard link to a file elsewhere and a FIFO. The
// writer must pass over each and succeed on the fourth name, and the files elsewhere must keep
// their bytes and mode.
TEST(FileSystemReplace, WritesNeverThroughWhatIsPlantedAtItsTemporaryNames) {
  TempDir dir, elsewhere;
  const std::string file = dir / "Kolvar.ini";
  WriteFile(file, "old");
  const std::string linked = elsewhere / "linked", hardLinked = elsewhere / "hard-linked";
  WriteFile(linked, "precious");
  WriteFile(hardLinked, "precious too");
  chmod(linked.c_str(), 0600);
  std::vector<std::string> planted;
  PlantingFileSystem planting;
  planting.plants = {
      [&](const std::string& name) {
        ASSERT_EQ(symlink(linked.c_str(), name.c_str()), 0);
        planted.push_back(name);
      },
      [&](const std::string& name) {
        ASSERT_EQ(link(hardLinked.c_str(), name.c_str()), 0);  // root may link anyone's file
        planted.push_back(name);
      },
      [&](const std::string& name) {
        ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
        planted.push_back(name);
      },
  };
  ASSERT_EQ(planting.ReplaceFile(file, "new"), 0);
  EXPECT_EQ(planting.asked, 4) << "each planted name was tried and passed over";
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(ReadFile(linked), "precious");
  EXPECT_EQ(ReadFile(hardLinked), "precious too");
  struct stat st {};
  ASSERT_EQ(stat(linked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // lstat, not stat: a symlink left at the file's own path would then show as a link and fail
  // S_ISREG.
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // The next write takes away the link and the extra name as stale
  // temporaries, without following either; the FIFO is nothing a writer makes.
  ASSERT_EQ(files().ReplaceFile(file, "newer"), 0);
  // symlink_status checks the planted link itself; its target still exists, so exists() on the
  // plain path would follow the link and report true.
  EXPECT_FALSE(fs::exists(fs::symlink_status(planted[0])));
  // Only the extra name is gone: the hard-linked file elsewhere still holds its bytes, as the
  // checks below show.
  EXPECT_FALSE(fs::exists(planted[1]));
  EXPECT_TRUE(fs::is_fifo(planted[2]));
  EXPECT_EQ(ReadFile(linked), "precious");
  EXPECT_EQ(ReadFile(hardLinked), "precious too");
  EXPECT_EQ(ReadFile(file), "newer");
}

// A stale temporary is "." plus the file's name plus "." plus exactly six letters or digits. The
// kept names miss that form: five or seven characters, a hyphen, no leading dot, or another file's
// name. A regular file or a symlink at a stale name is removed, and a link is removed without
// being followed. A folder is kept, and so is a name under an exclusive flock, which counts as a
// live writer's.
TEST(FileSystemReplace, RemovesOnlyTheStaleTemporariesOfItsOwnFile) {
  TempDir dir, elsewhere;
  const std::string file = dir / "Kolvar.ini";
  WriteFile(elsewhere / "victim", "precious");
  const std::set<std::string> stale = {".Kolvar.ini.abc123", ".Kolvar.ini.ZZZZZZ", ".Kolvar.ini.link00"};
  const std::set<std::string> kept = {
      ".Kolvar.ini.held00",  // a live writer holds it
      ".Kolvar.ini.folder",  // no writer makes a folder
      ".Kolvar.ini.abc12",  ".Kolvar.ini.abc1234", ".Kolvar.ini.ab-123", ".Kolvar.ini.tmp",
      "Kolvar.ini.abc123",  ".my.ini.abc123",      ".Kolvar.ini.",       "Kolvar.ini~",
  };
  for (const std::string& name : stale)
    if (name != ".Kolvar.ini.link00") WriteFile(dir / name, "left by a killed writer");
  ASSERT_EQ(symlink((elsewhere / "victim").c_str(), (dir / ".Kolvar.ini.link00").c_str()), 0);
  for (const std::string& name : kept)
    if (name != ".Kolvar.ini.folder") WriteFile(dir / name, "keep");
  fs::create_directory(dir / ".Kolvar.ini.folder");
  // A read-only descriptor is enough for flock; the lock lasts until the close further down.
  const int held = open((dir / ".Kolvar.ini.held00").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  ASSERT_EQ(files().ReplaceFile(file, "list"), 0);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.insert(e.path().filename());
  std::set<std::string> expected = kept;
  expected.insert("Kolvar.ini");
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadFile(elsewhere / "victim"), "precious");

  close(held);  // the writer is gone: the next clean-up takes it
  // Only temporaries of the named file are taken, so the other file's ".my.ini.abc123" stays.
  EXPECT_EQ(files().RemoveStaleTemporaries(file), 0);
  EXPECT_FALSE(fs::exists(dir / ".Kolvar.ini.held00"));
  EXPECT_EQ(ReadFile(dir / ".my.ini.abc123"), "keep");
}

// The size argument is the most bytes accepted: a file of exactly 5 bytes reads with bound 5,
// while bound 4 gives EFBIG and leaves text empty. A FIFO, a device and a directory give EINVAL,
// and a missing file gives ENOENT.
TEST(FileSystemRead, ReadsOnlyRegularFilesUpToTheBoundWithoutBlocking) {
  TempDir dir;
  std::string text;
  WriteFile(dir / "a", "12345");
  EXPECT_EQ(files().ReadFile(dir / "a", 5, text), 0);
  EXPECT_EQ(text, "12345");
  EXPECT_EQ(files().ReadFile(dir / "a", 4, text), EFBIG);
  EXPECT_EQ(text, "");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(files().ReadFile(dir / "fifo", 100, text), EINVAL);  // returns at once: no writer needed
  EXPECT_EQ(files().ReadFile("/dev/zero", 100, text), EINVAL);
  EXPECT_EQ(files().ReadFile(dir.path(), 100, text), EINVAL);
  EXPECT_EQ(files().ReadFile(dir / "missing", 100, text), ENOENT);
}

// CopyFile only creates a destination that is absent. An existing file gives EEXIST, and so does a
// symlink at the destination, whose target keeps its bytes.
TEST(FileSystemCopy, CopiesToANewNameOnlyAndNeverThroughALink) {
  TempDir dir;
  WriteFile(dir / "from", "bytes");
  EXPECT_EQ(files().CopyFile(dir / "from", dir / "to"), 0);
  EXPECT_EQ(ReadFile(dir / "to"), "bytes");
  EXPECT_EQ(files().CopyFile(dir / "from", dir / "to"), EEXIST);
  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(files().CopyFile(dir / "from", dir / "link"), EEXIST);
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
}

// While faults is alive, calls through files() pass through it. Fail takes an operation, a path
// ending ("" matches any path), an errno and, optionally, which matching call to fail: with 2,
// only the second copy fails and the first and third go through.
TEST(FaultyFileSystem, FailsTheChosenCallOnTheChosenPathOnly) {
  TempDir dir;
  FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "/my.ini", ENOSPC);
  faults.Fail(FileOp::Copy, "", EIO, 2);
  EXPECT_EQ(files().ReplaceFile(dir / "my.ini", "x"), ENOSPC);
  // The refused replace has created nothing.
  EXPECT_FALSE(fs::exists(dir / "my.ini"));
  EXPECT_EQ(files().ReplaceFile(dir / "Kolvar.ini", "x"), 0);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c1"), 0);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c2"), EIO);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c3"), 0);
  // Failures counts the refused calls of an operation, here one replace and one copy.
  EXPECT_EQ(faults.Failures(FileOp::Replace), 1);
  EXPECT_EQ(faults.Failures(FileOp::Copy), 1);
  // What took place, not what was refused.
  EXPECT_EQ(faults.Successes(FileOp::Replace, "/my.ini"), 0);
  EXPECT_EQ(faults.Successes(FileOp::Replace, "/Kolvar.ini"), 1);
  // "" counts copies on every path: c1 and c3, while c2 was refused.
  EXPECT_EQ(faults.Successes(FileOp::Copy, ""), 2);
  EXPECT_EQ(faults.Successes(FileOp::Copy, "c3"), 1);
}

}  // namespace
