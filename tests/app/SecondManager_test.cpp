// One manager per program folder: a second one on the same folder tells the
// operator and ends without touching anything of the folder; once the first
// has ended, killed or not, the next starts as usual. A manager that cannot
// take the folder's lock, whatever lies at its name, never runs unguarded.
#include "app/SecondManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/InstanceLock.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

// Polls every 10 ms, at most 6000 times (about a minute), for the process to hold a lock on the
// file. The lock check comes before the running check, so a lock seen just before the process ends
// still counts; a process that ends first, or a wait that runs out, gives false.
bool WaitUntilLockHeld(RunningProgram& program, const std::string& lockFile) {
  for (int i = 0; i < 6000; ++i) {
    if (HoldsFileLock(program.pid(), lockFile)) return true;
    if (!program.Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string WindowNames(const ProgramRun& run) {
  std::string names;
  for (const auto& w : run.windows) names += "[" + w + "] ";
  return names;
}

bool ShowsMainWindow(const ProgramRun& run) {
  // The tab after the name keeps a window whose name merely begins with fmMain from matching;
  // rfind at position 0 is a prefix test.
  return run.shown && run.windows.size() == 1 && run.windows[0].rfind("fmMain\t", 0) == 0;
}

TEST(SecondManager, IsRefusedWithABoxWhileTheFirstRunsAndStartsOnceTheFirstHasEnded) {
  ProgramFolderFixture folder(true);
  const std::string lockFile = folder / "Kolvar.lock";
  // The lock path this test process computes must equal the one inside the fixture folder; the
  // tests that take the lock in-process depend on that.
  ASSERT_EQ(ManagerLockFile(), lockFile) << "the lock lies beside the program";

  RunningProgram first(folder.path());
  // The second run is started only once the first holds the lock, so the two cannot race for it.
  ASSERT_TRUE(WaitUntilLockHeld(first, lockFile)) << first.Output();
  const ProgramRun second = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(second.exited);
  EXPECT_EQ(second.exitCode, 1) << second.output;
  ASSERT_TRUE(second.shown) << second.output;
  EXPECT_TRUE(second.windows.empty()) << "no main window: " << WindowNames(second);
  ASSERT_EQ(second.boxes.size(), 1u);
  // The probe lists a box as caption, tab, text, with line breaks written as a backslash and n,
  // hence the escaped line break in the expected text.
  EXPECT_EQ(
      second.boxes[0].rfind("Ошибка\tМенеджер баз данных Zemtar уже запущен для папки\\n\"" + folder.path() + "\"", 0),
      0u)
      << second.boxes[0];
  EXPECT_TRUE(first.Running()) << "the first manager goes on";

  first.Kill();
  // Killing the first must leave nothing that keeps the next start out; this run ends normally, so
  // the run after it checks a start following a normal end.
  const ProgramRun afterKill = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(ShowsMainWindow(afterKill))
      << "a killed manager leaves no lock: " << WindowNames(afterKill) << afterKill.output;
  EXPECT_EQ(afterKill.exitCode, 0);

  const ProgramRun afterEnd = RunProgramUntilShown(folder.path());
  EXPECT_TRUE(ShowsMainWindow(afterEnd)) << "a manager that ended leaves no lock: " << WindowNames(afterEnd)
                                         << afterEnd.output;
  EXPECT_EQ(afterEnd.exitCode, 0);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  // Non-regular entries are recorded but never read, so a FIFO planted at the lock's name cannot
  // block the read; is_regular_file follows links, so a link to a file is compared by its target's
  // bytes.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[entry.path()] = entry.is_regular_file() ? ReadFile(entry.path()) : "<not a file>";
  return files;
}

TEST(SecondManager, ReadsAndWritesNothingOfTheProgramFolder) {
  ProgramFolderFixture folder(true);
  // Files a first manager would have left, so that a second which writes to the list, appends to
  // the log or restores the server's ini shows up in the comparison.
  WriteFile(folder / "Kolvar.ini",
            "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n\r\n[DB1]\r\nName=one\r\n"
            "Path=Data/DB1\r\nReservedSpace=128\r\n");
  WriteFile(folder / "zemtar_err.log", "the first manager's log\r\n");
  WriteFile(folder / "DBServer/my_copy.ini", "left by an import of the first manager\r\n");
  // The first manager's lock, held here.
  const platform::InstanceLock first(ManagerLockFile());
  ASSERT_EQ(first.state(), platform::InstanceLock::State::Held);
  const auto before = Contents(folder.path());

  const ProgramRun second = RunProgramUntilShown(folder.path());
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(Contents(folder.path()), before) << "no log line, no list, no restored my.ini";
}

TEST(SecondManager, OnAnotherProgramFolderStartsBesideTheFirst) {
  ProgramFolderFixture one(true), other(true);
  RunningProgram first(one.path());
  ASSERT_TRUE(WaitUntilLockHeld(first, one / "Kolvar.lock")) << first.Output();
  const ProgramRun second = RunProgramUntilShown(other.path());
  EXPECT_TRUE(ShowsMainWindow(second)) << WindowNames(second) << second.output;
  EXPECT_EQ(second.exitCode, 0);
}

// The box's text as the probe lists it: a line break as "\n".
std::string Listed(const std::string& text) {
  std::string listed;
  // Each newline becomes two characters, a backslash and an n; for example "a\nb" (3 characters)
  // becomes 4 characters.
  for (const char c : text) listed += c == '\n' ? std::string("\\n") : std::string(1, c);
  return listed;
}

// What a refused start's box says: the caption, the lock file and the reason.
void ExpectRefusedFor(const ProgramRun& run, const std::string& lockFile, const std::string& reason) {
  // A refused start ends with code 1, shows no main window and exactly one box with the error
  // caption; the box names the lock file in quotes on its own line and ends the reason with a
  // period.
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 1) << run.output;
  ASSERT_TRUE(run.shown) << run.output;
  EXPECT_TRUE(run.windows.empty()) << "no main window: " << WindowNames(run);
  ASSERT_EQ(run.boxes.size(), 1u);
  const std::string& box = run.boxes[0];
  EXPECT_EQ(box.rfind("Ошибка\t", 0), 0u) << box;
  EXPECT_NE(box.find(Listed("файл блокировки\n\"" + lockFile + "\"")), std::string::npos) << box;
  EXPECT_NE(box.find("Причина: " + reason + "."), std::string::npos) << box;
}

TEST(SecondManager, IsRefusedWithABoxWhateverLiesAtTheLockFile) {
  TempDir elsewhere;
  const std::string target = elsewhere / "target";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> plant;
    std::string reason;
  } const cases[] = {
      {"a link to a file", [&](const std::string& at) { std::filesystem::create_symlink(target, at); },
       "на его месте ссылка"},
      {"a link to nothing", [&](const std::string& at) { std::filesystem::create_symlink(elsewhere / "none", at); },
       "на его месте ссылка"},
      {"a FIFO", [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       "на его месте не обычный файл (канал FIFO, сокет или устройство)"},
      {"a folder", [](const std::string& at) { std::filesystem::create_directory(at); }, "на его месте папка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(target, "kept");
    // Each case plants into a fresh fixture folder, and the target is rewritten each round, so a
    // write through a link is caught in its own round.
    ProgramFolderFixture folder(true);
    const std::string lockFile = folder / "Kolvar.lock";
    c.plant(lockFile);
    const auto before = Contents(folder.path());

    ExpectRefusedFor(RunProgramUntilShown(folder.path()), lockFile, c.reason);
    EXPECT_EQ(Contents(folder.path()), before) << "nothing of the folder read or written, not even the log";
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_FALSE(Exists(elsewhere / "none")) << "nothing made through the link";
  }
}

// Puts the folder and everything in it in the hands of the account without
// rights, "nobody", and gives its ids.
void GiveToNobody(const std::string& folder, uid_t& uid, gid_t& gid) {
  // Fatal assertions here only return from this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  const passwd* pw = getpwnam("nobody");
  ASSERT_NE(pw, nullptr);
  uid = pw->pw_uid;
  gid = pw->pw_gid;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
  ASSERT_EQ(chown(folder.c_str(), uid, gid), 0);
}

// Run as root, the test puts the program folder in the hands of an ordinary
// user, where an earlier root run left its lock file, root's with mode 0600.
TEST(SecondManager, AnotherUsersLockFileRefusesTheStartUntilRootGivesItToTheFolderOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files of other users";
  ProgramFolderFixture folder(true);
  uid_t uid = 0;
  gid_t gid = 0;
  ASSERT_NO_FATAL_FAILURE(GiveToNobody(folder.path(), uid, gid));
  // O_EXCL makes the create below fail if the file is already there; made as root with mode 0600,
  // it stays root's file when its block ends.
  const std::string lockFile = folder / "Kolvar.lock";
  { const platform::FileDescriptor leftByRoot(open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600)); }
  // A registry that root keeps and everyone may read.
  TempDir registry("kolvar-registry");
  // 0755 lets the runs as nobody read the registry that the root run writes.
  ASSERT_EQ(chmod(registry.path().c_str(), 0755), 0);
  const auto before = Contents(folder.path());

  // Run as nobody, the start is refused for a file owned by uid 0 and leaves the folder as it was.
  ExpectRefusedFor(RunProgramUntilShown(folder.path(), 60000, registry.path(), {}, "nobody"), lockFile,
                   "файл принадлежит другому пользователю (uid 0)");
  EXPECT_EQ(Contents(folder.path()), before) << "nothing of the folder read or written";

  // Run as root, the start goes on, and the lock file afterwards belongs to the folder's owner and
  // group with mode 0600, which lets the owner start next.
  const ProgramRun asRoot = RunProgramUntilShown(folder.path(), 60000, registry.path());
  EXPECT_TRUE(ShowsMainWindow(asRoot)) << WindowNames(asRoot) << asRoot.output;
  struct stat st {};
  ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid) << "given to the folder's owner";
  EXPECT_EQ(st.st_gid, gid) << "and its group";
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "only the owner may write the folder";

  const ProgramRun asOwner = RunProgramUntilShown(folder.path(), 60000, registry.path(), {}, "nobody");
  EXPECT_TRUE(ShowsMainWindow(asOwner)) << WindowNames(asOwner) << asOwner.output;
  EXPECT_EQ(asOwner.exitCode, 0);
}

// As root the file modes do not stop the open: the refusals of another user
// are injected where the lock file is opened.
TEST(SecondManager, TheBoxNamesTheLockFileAndWhatIsWrong) {
  ProgramFolderFixture folder;
  const std::string lockFile = folder / "Kolvar.lock";
  ASSERT_EQ(ManagerLockFile(), lockFile);
  struct Case {
    const char* what;
    int error;
    bool fileThere;
    std::string reason, remedy;
  } const cases[] = {
      {"another user's file", EACCES, true,
       "файл принадлежит другому пользователю (uid " + std::to_string(geteuid() + 1) + ")",
       "Запустите менеджер от имени владельца папки"},
      {"a folder this user may not write", EACCES, false, "этому пользователю нельзя создавать файлы в папке",
       "Запустите менеджер от имени пользователя, который может писать в эту папку."},
      {"a link", ELOOP, false, "на его месте ссылка", "Удалите то, что лежит под этим именем"},
      {"a file with other names", EMLINK, false, "у файла есть и другие имена (жёсткие ссылки)",
       "Удалите то, что лежит под этим именем"},
      {"a read-only file system", EROFS, false, "файловая система только для чтения", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same EACCES gives two reasons: with a file at the name the owner is reported as another
    // user, without one the folder is reported as not writable.
    std::filesystem::remove(lockFile);
    if (c.fileThere) WriteFile(lockFile, "");
    FaultyFileSystem faults;
    faults.Fail(FileOp::OpenLock, "/Kolvar.lock", c.error);
    // The reported owner is this user's uid plus one, the uid the first case expects in its
    // reason.
    faults.ReportOwner("/Kolvar.lock", geteuid() + 1);
    const platform::InstanceLock lock(ManagerLockFile());
    ASSERT_EQ(lock.state(), platform::InstanceLock::State::Unavailable);
    // The refusal comes in CP1251 and is converted to UTF-8 to compare with the literals; the line
    // breaks here are real, unlike in the box listing.
    const std::string text = platform::Cp1251ToUtf8(ManagerRefusal(lock));
    EXPECT_NE(text.find("не может работать с папкой\n\"" + folder.path() + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("файл блокировки\n\"" + lockFile + "\"."), std::string::npos) << text;
    EXPECT_NE(text.find("Причина: " + c.reason + "."), std::string::npos) << text;
    // With an empty remedy, find returns 0, so this check holds for any text.
    EXPECT_NE(text.find(c.remedy), std::string::npos) << text;
  }
  std::filesystem::remove(lockFile);
  const platform::InstanceLock held(ManagerLockFile());
  ASSERT_EQ(held.state(), platform::InstanceLock::State::Held);
  EXPECT_EQ(ManagerRefusal(held), "");
  // A second lock taken in the same process while held still lives is not held, and its refusal is
  // the already-running text naming the folder.
  const std::string second = platform::Cp1251ToUtf8(ManagerRefusal(platform::InstanceLock(ManagerLockFile())));
  EXPECT_EQ(second.rfind("Менеджер баз данных Zemtar уже запущен для папки\n\"" + folder.path() + "\"", 0), 0u);
}

// A running manager whose lock file is removed or renamed away makes it
// again and holds it: a second start is refused as while the file was there.
TEST(SecondManager, IsRefusedAfterTheFirstsLockFileWasRemovedOrRenamed) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"removed", [](const std::string& f) { ASSERT_EQ(unlink(f.c_str()), 0); }},
      {"renamed", [](const std::string& f) { ASSERT_EQ(rename(f.c_str(), (f + ".old").c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramFolderFixture folder(true);
    const std::string lockFile = folder / "Kolvar.lock";
    RunningProgram first(folder.path());
    ASSERT_TRUE(WaitUntilLockHeld(first, lockFile)) << first.Output();
    // The change is made from the test while the first keeps running; the second wait passes only
    // once the first holds a file at the lock's name again.
    c.change(lockFile);
    ASSERT_TRUE(WaitUntilLockHeld(first, lockFile)) << "the first holds the file at the name again";

    const ProgramRun second = RunProgramUntilShown(folder.path());
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_TRUE(second.windows.empty()) << "no second main window: " << WindowNames(second);
    ASSERT_EQ(second.boxes.size(), 1u);
    EXPECT_EQ(second.boxes[0].rfind("Ошибка\tМенеджер баз данных Zemtar уже запущен для папки", 0), 0u)
        << second.boxes[0];
    EXPECT_TRUE(first.Running());
  }
}

// Another account's lock file that anyone may open, in a folder of an
// ordinary user, held by a process of its own: root makes the file anew for
// the folder's owner and starts; the owner refuses such a file with its box.
TEST(SecondManager, ALockFileOthersCanOpenIsReplacedByRootAndRefusedByTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root makes files of other users";
  ProgramFolderFixture folder(true);
  uid_t uid = 0;
  gid_t gid = 0;
  ASSERT_NO_FATAL_FAILURE(GiveToNobody(folder.path(), uid, gid));
  const uid_t stranger = uid + 1;
  const std::string lockFile = folder / "Kolvar.lock";
  // Created as root with O_EXCL, then handed to the stranger with the folder's group and mode
  // 0666, so any account can open it.
  const auto plant = [&] {
    const platform::FileDescriptor made(open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    ASSERT_EQ(fchown(made.get(), stranger, gid), 0);
    ASSERT_EQ(fchmod(made.get(), 0666), 0);
  };
  TempDir registry("kolvar-registry");
  ASSERT_EQ(chmod(registry.path().c_str(), 0755), 0);

  plant();
  const auto before = Contents(folder.path());
  // As the folder's owner, the start is refused for the stranger's file and changes nothing.
  ExpectRefusedFor(RunProgramUntilShown(folder.path(), 60000, registry.path(), {}, "nobody"), lockFile,
                   "файл принадлежит другому пользователю (uid " + std::to_string(stranger) + ")");
  EXPECT_EQ(Contents(folder.path()), before) << "nothing of the folder read or written";

  // The stranger's process holds the file it could open.
  const platform::FileDescriptor squatter(open(lockFile.c_str(), O_RDONLY));
  // LOCK_NB makes the test fail at once, rather than wait, if the file is already locked; from
  // here the stranger's process holds the old file.
  ASSERT_EQ(flock(squatter.get(), LOCK_EX | LOCK_NB), 0);
  // Root starts even though another process locks the old file, and the file at the name
  // afterwards is the owner's with mode 0600.
  const ProgramRun asRoot = RunProgramUntilShown(folder.path(), 60000, registry.path());
  EXPECT_TRUE(ShowsMainWindow(asRoot)) << WindowNames(asRoot) << asRoot.output;
  struct stat st {};
  ASSERT_EQ(stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid) << "the folder's owner's";
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const ProgramRun asOwner = RunProgramUntilShown(folder.path(), 60000, registry.path(), {}, "nobody");
  EXPECT_TRUE(ShowsMainWindow(asOwner)) << WindowNames(asOwner) << asOwner.output;

  // The owner's own file that anyone may open.
  ASSERT_EQ(chmod(lockFile.c_str(), 0666), 0);
  // Once the owner's own file is opened to everyone, the owner refuses it too, and the reason
  // gives the mode.
  ExpectRefusedFor(RunProgramUntilShown(folder.path(), 60000, registry.path(), {}, "nobody"), lockFile,
                   "файл могут открыть и пользователи, которым нельзя писать в папку (права 0666)");
}

}  // namespace
