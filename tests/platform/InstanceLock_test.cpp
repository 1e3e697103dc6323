// The lock that keeps one program per folder: held until its holder ends,
// however it ends, never inherited by the programs the holder starts, and
// never taken through a planted link or special file.
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/FileSystem.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/Nobody.h"
#include "tests/support/TempDir.h"

using platform::InstanceLock;
using namespace testing_support;

extern char** environ;

namespace {

// A child that takes the lock, optionally starts `sleep` as a plain child
// process (no descriptor closed for it), says so through a pipe and waits to
// be killed. Gives its pid and, through `sleeper`, the started program's.
pid_t HoldInChild(const std::string& file, bool startProgram, pid_t* sleeper = nullptr) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    const InstanceLock lock(file);
    pid_t started = 0;
    if (startProgram) {
      char program[] = "/bin/sleep", seconds[] = "300";
      char* argv[] = {program, seconds, nullptr};
      if (posix_spawn(&started, program, nullptr, nullptr, argv, environ) != 0) _exit(2);
    }
    const char answer = lock.state() == InstanceLock::State::Held ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1 || write(ready[1], &started, sizeof started) != sizeof started) _exit(2);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  pid_t started = 0;
  const bool told = read(ready[0], &answer, 1) == 1 && read(ready[0], &started, sizeof started) == sizeof started;
  close(ready[0]);
  EXPECT_TRUE(told && answer == 'y') << "the child took the lock";
  if (sleeper) *sleeper = started;
  return pid;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Whether a descriptor of the process `pid` is open on `file`.
bool HasOpen(pid_t pid, const std::string& file) {
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    if (std::filesystem::equivalent(fd.path(), file, ec)) return true;
  return false;
}

TEST(InstanceLock, IsHeldUntilItsHolderEndsHoweverItEnds) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  {
    const InstanceLock first(file);
    ASSERT_EQ(first.state(), InstanceLock::State::Held);
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere) << "a second holder in this process";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "no other user can open the file, let alone hold it";
  }
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held) << "released when its holder ended";

  const pid_t holder = HoldInChild(file, false);
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere);
  KillAndReap(holder);
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held) << "a killed holder leaves no lock behind";
}

TEST(InstanceLock, AProgramTheHolderStartedDoesNotKeepIt) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  pid_t sleeper = 0;
  const pid_t holder = HoldInChild(file, true, &sleeper);
  ASSERT_GT(sleeper, 0);
  KillAndReap(holder);
  ASSERT_EQ(kill(sleeper, 0), 0) << "the started program outlives its starter";
  // The exec lets its starter go on before it closes the descriptors marked
  // close-on-exec: the program holds the lock's descriptor for a moment.
  for (int i = 0; i < 1000 && HasOpen(sleeper, file); ++i) usleep(10000);
  EXPECT_FALSE(HasOpen(sleeper, file)) << "the started program inherited the lock's descriptor";
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held);
  kill(sleeper, SIGKILL);  // reparented: init reaps it
}

TEST(InstanceLock, AnythingButARegularFileAtItsNameIsNeverUsed) {
  TempDir dir;
  const std::string target = dir / "target";
  WriteFile(target, "kept");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    int error;
  } const cases[] = {
      {"a link to a file", [&](const std::string& at) { std::filesystem::create_symlink(target, at); }, ELOOP},
      {"a link to nothing", [&](const std::string& at) { std::filesystem::create_symlink(dir / "none", at); }, ELOOP},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, EINVAL},
      {"a folder", [](const std::string& at) { std::filesystem::create_directory(at); }, EISDIR},
      // Its other name may be any file of this user's: its mode stays.
      {"another name of a file", [&](const std::string& at) { std::filesystem::create_hard_link(target, at); }, EMLINK},
  };
  for (const Case& c : cases) {
    const std::string at = dir / (std::string("lock-") + std::to_string(&c - cases));
    c.plant(at);
    const InstanceLock lock(at);  // a FIFO must not block here
    EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable) << c.what;
    EXPECT_EQ(lock.Error(), c.error) << c.what;
  }
  EXPECT_EQ(ReadFile(target), "kept");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_FALSE(Exists(dir / "none")) << "nothing is made through a dangling link";
}

// Root ignores file modes: the refusals of other users are injected where
// the lock file is opened.
TEST(InstanceLock, AFileThatCannotBeOpenedIsReportedNeverPassedOver) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  for (const int error : {EACCES, EPERM, ELOOP, EIO, EROFS, ENOSPC}) {
    FaultyFileSystem faults;
    faults.Fail(FileOp::OpenLock, "/Kolvar.lock", error);
    const InstanceLock lock(file);
    EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable) << error;
    EXPECT_EQ(lock.Error(), error);
    EXPECT_EQ(faults.Failures(FileOp::OpenLock), 1) << "opened through the file seam";
  }
  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Exactly the users who may write the folder can open the file: the owner;
// the group and others only when they may write the folder. A file made more
// open before is closed again.
TEST(InstanceLock, OnlyTheUsersWhoMayWriteTheFolderCanOpenTheFile) {
  const struct {
    mode_t folder, lock;
  } cases[] = {{0700, 0600}, {0755, 0600}, {0775, 0660}, {0757, 0606}, {0777, 0666}, {01777, 0666}, {02775, 0660}};
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder), 0);
    const std::string file = dir / "Kolvar.lock";
    {
      const InstanceLock made(file);
      ASSERT_EQ(made.state(), InstanceLock::State::Held);
      EXPECT_EQ(ModeOf(file), c.lock) << "made in a folder of mode " << std::oct << c.folder;
    }
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held);
    EXPECT_EQ(ModeOf(file), c.lock) << "a file too open before, in a folder of mode " << std::oct << c.folder;
  }
}

using testing_support::Nobody;
using testing_support::User;

// Tries the lock once as `user` in a child process: the state and the errno.
std::pair<InstanceLock::State, int> TryAs(const User& user, const std::string& file) {
  int answer[2];
  if (pipe(answer) != 0) return {InstanceLock::State::Unavailable, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    close(answer[0]);
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(3);
    const InstanceLock lock(file);
    const int result[2] = {static_cast<int>(lock.state()), lock.Error()};
    _exit(write(answer[1], result, sizeof result) == sizeof result ? 0 : 2);
  }
  close(answer[1]);
  int result[2] = {static_cast<int>(InstanceLock::State::Unavailable), -1};
  const bool told = read(answer[0], result, sizeof result) == sizeof result;
  close(answer[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(told) << "the child as user " << user.uid << " answered";
  return {static_cast<InstanceLock::State>(result[0]), result[1]};
}

struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Owner&) const = default;
};

Owner OwnerOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

void PrintTo(const Owner& o, std::ostream* out) { *out << o.uid << ":" << o.gid << " " << std::oct << o.mode; }

// A program folder of an ordinary user: root's run gives the lock file to
// that user, also the 0600 file of its own that an earlier run left there,
// which locked the user out.
TEST(InstanceLock, RootGivesTheFileToTheFolderOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files for other users";
  const User nobody = Nobody();
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  ASSERT_EQ(chown(dir.path().c_str(), nobody.uid, nobody.gid), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  { const platform::FileDescriptor leftByRoot(open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)); }
  ASSERT_EQ(OwnerOf(file), (Owner{0, 0, 0600}));
  EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Unavailable, EACCES))
      << "root's file locks the folder's owner out";

  EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::Held);
  EXPECT_EQ(OwnerOf(file), (Owner{nobody.uid, nobody.gid, 0600})) << "put right by root's next run";
  EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Held, 0));

  // Made anew by root, in a folder its group may write too.
  ASSERT_EQ(unlink(file.c_str()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0775), 0);
  {
    const InstanceLock root(file);
    ASSERT_EQ(root.state(), InstanceLock::State::Held);
    EXPECT_EQ(OwnerOf(file), (Owner{nobody.uid, nobody.gid, 0660}));
    EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::HeldElsewhere, 0));
  }
}

// Root's program folder: another user can neither make the lock file there
// nor open root's, and so never holds it.
TEST(InstanceLock, AUserWhoMayNotWriteTheFolderNeverHoldsTheLock) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files for other users";
  const User nobody = Nobody();
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string file = dir / "Kolvar.lock";
  EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Unavailable, EACCES)) << "no file to make";
  EXPECT_FALSE(Exists(file));
  { const InstanceLock root(file); }
  EXPECT_EQ(OwnerOf(file), (Owner{0, 0, 0600}));
  EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Unavailable, EACCES)) << "root's file";
}

// A holder whose file was removed, renamed away or replaced holds nothing at
// the name: Renew() takes the file that is there now, and whichever of two
// takes it first holds it; the other is told so and never holds it again.
TEST(InstanceLock, AFileRemovedOrReplacedUnderItsHolderIsHeldByOneHolderOnly) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"removed", [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }},
      {"renamed", [](const std::string& f) { ASSERT_EQ(rename(f.c_str(), (f + ".old").c_str()), 0); }},
      {"replaced",
       [](const std::string& f) {
         WriteFile(f + ".new", "");
         ASSERT_EQ(chmod((f + ".new").c_str(), 0600), 0);
         ASSERT_EQ(rename((f + ".new").c_str(), f.c_str()), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string file = dir / "Kolvar.lock";
    InstanceLock first(file);
    ASSERT_EQ(first.state(), InstanceLock::State::Held);
    EXPECT_TRUE(first.HoldsTheFileAtItsName());
    c.change(file);
    EXPECT_FALSE(first.HoldsTheFileAtItsName());

    // The holder looks first: it holds the file at the name again.
    EXPECT_EQ(first.Renew(), InstanceLock::State::Held);
    EXPECT_TRUE(first.HoldsTheFileAtItsName());
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere);

    // Another takes the new file first: the old holder has lost it for good.
    c.change(file);
    const InstanceLock second(file);
    ASSERT_EQ(second.state(), InstanceLock::State::Held);
    EXPECT_EQ(first.Renew(), InstanceLock::State::HeldElsewhere);
    EXPECT_FALSE(first.HoldsTheFileAtItsName());
    EXPECT_EQ(first.Renew(), InstanceLock::State::HeldElsewhere) << "stays lost";
    EXPECT_TRUE(second.HoldsTheFileAtItsName());
  }
}

// The real file system that removes the lock file right after each open of
// it, before it is locked: a file that left its name under a take, `times`
// times over.
class RemovedAfterOpen : public platform::FileSystem {
 public:
  explicit RemovedAfterOpen(int times) : left_(times) {}
  int OpenLockFile(const std::filesystem::path& path, int& fd) override {
    const int rc = platform::FileSystem::OpenLockFile(path, fd);
    if (rc == 0 && left_ > 0 && unlink(path.c_str()) == 0) --left_;
    return rc;
  }

 private:
  int left_;
};

TEST(InstanceLock, ATakeHoldsOnlyTheFileThatIsAtTheNameOnceLocked) {
  TempDir dir;
  const std::string file = dir / "Kolvar.lock";
  {
    RemovedAfterOpen removed(2);
    platform::ScopedFileSystem scoped(removed);
    const InstanceLock lock(file);
    ASSERT_EQ(lock.state(), InstanceLock::State::Held);
    EXPECT_TRUE(lock.HoldsTheFileAtItsName()) << "not the removed file";
    EXPECT_EQ(InstanceLock(file).state(), InstanceLock::State::HeldElsewhere);
  }
  RemovedAfterOpen always(1 << 30);
  platform::ScopedFileSystem scoped(always);
  const InstanceLock lock(file);
  EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable) << "never held unguarded";
  EXPECT_EQ(lock.Error(), ESTALE);
}

// Another account's lock file that anyone may open, in a folder of an
// ordinary user: whoever opened it may hold it, now or later, so root makes a
// new file for the folder's owner, and the owner refuses it.
TEST(InstanceLock, AFileThatOthersThanTheFolderUsersCanOpenIsNeverUsedAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files for other users";
  const User nobody = Nobody();
  const uid_t stranger = nobody.uid + 1;
  const struct {
    const char* what;
    uid_t owner;
    mode_t folder, lock;
    int ownerError;  // what the folder's owner meets
  } cases[] = {
      {"another account's file that anyone may open", stranger, 0755, 0666, EPERM},
      {"another account's file that only it may open", stranger, 0755, 0600, EACCES},
      {"the owner's file that anyone may read", nobody.uid, 0755, 0644, EPERM},
      {"the owner's file that the group may open in a folder it may not write", nobody.uid, 0755, 0660, EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), nobody.uid, nobody.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder), 0);
    const std::string file = dir / "Kolvar.lock";
    const auto plant = [&] {
      const platform::FileDescriptor made(open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
      ASSERT_EQ(fchown(made.get(), c.owner, nobody.gid), 0);
      ASSERT_EQ(fchmod(made.get(), c.lock), 0);
    };
    plant();
    EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Unavailable, c.ownerError))
        << "the owner refuses it";
    EXPECT_EQ(OwnerOf(file), (Owner{c.owner, nobody.gid, c.lock})) << "and leaves it as it is";

    // Held by whoever opened it while it was open to them.
    const platform::FileDescriptor squatter(open(file.c_str(), O_RDONLY));
    ASSERT_EQ(flock(squatter.get(), LOCK_EX | LOCK_NB), 0);
    {
      const InstanceLock root(file);
      EXPECT_EQ(root.state(), InstanceLock::State::Held) << "root makes the file anew";
      EXPECT_EQ(OwnerOf(file), (Owner{nobody.uid, nobody.gid, 0600}));
    }
    EXPECT_EQ(TryAs(nobody, file), std::make_pair(InstanceLock::State::Held, 0)) << "the folder's owner takes it";
    std::filesystem::remove(file);
  }
}

}  // namespace
