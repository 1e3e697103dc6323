// The file-system seam's real calls: replacing whole, reading only regular
// files of a bounded size, copying exclusively, and the fault wrapper.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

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

int LeftoverCount(const std::string& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().native().front() == '.';
  return n;
}

TEST(FileSystemReplace, WritesWholeKeepsTheModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir / "Kolvar.ini";
  ASSERT_EQ(files().ReplaceFile(file, "first\r\n", 0600), 0);
  EXPECT_EQ(ReadFile(file), "first\r\n");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  chmod(file.c_str(), 0640);
  ASSERT_EQ(files().ReplaceFile(file, "second\r\n"), 0);
  EXPECT_EQ(ReadFile(file), "second\r\n");
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(LeftoverCount(dir.path()), 0);
}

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

TEST(FaultyFileSystem, FailsTheChosenCallOnTheChosenPathOnly) {
  TempDir dir;
  FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "/my.ini", ENOSPC);
  faults.Fail(FileOp::Copy, "", EIO, 2);
  EXPECT_EQ(files().ReplaceFile(dir / "my.ini", "x"), ENOSPC);
  EXPECT_FALSE(fs::exists(dir / "my.ini"));
  EXPECT_EQ(files().ReplaceFile(dir / "Kolvar.ini", "x"), 0);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c1"), 0);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c2"), EIO);
  EXPECT_EQ(files().CopyFile(dir / "Kolvar.ini", dir / "c3"), 0);
  EXPECT_EQ(faults.Failures(FileOp::Replace), 1);
  EXPECT_EQ(faults.Failures(FileOp::Copy), 1);
}

}  // namespace
