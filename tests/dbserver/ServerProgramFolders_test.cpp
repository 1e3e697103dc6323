// The folders the server program acts on, as root, with MariaDB's real server:
// whatever other accounts arrange in and around them (a lock, a link, a
// renamed file, a folder swapped in, a bind mount, a shared temporary folder),
// root locks, gives and writes only what no other account could have placed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/IniFile.h"
#include "platform/ServerFiles.h"
#include "tests/dbserver/ServerProgramTesting.h"
#include "tests/support/Nobody.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;
using namespace server_program_testing;

namespace {

namespace fs = std::filesystem;

User ServerAccount() {
  // When there is no mysql account, both ids are -1. To chown, an id of -1 means "leave
  // unchanged".
  const passwd* account = getpwnam("mysql");
  return account ? User{account->pw_uid, account->pw_gid} : User{static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
}

// Runs `what` in a child switched to `user`; true when it succeeded.
bool AsUser(const User& user, const std::function<bool()>& what) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups are dropped and the gid is set before the uid, since once setuid leaves
    // root the process may no longer change its groups. Exit code 2 marks a failed switch. _exit
    // avoids running the parent's exit handlers in the child.
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(2);
    _exit(what() ? 0 : 1);
  }
  int status = 0;
  // True only when the child exited normally with status 0. A failed fork (-1) or a signal gives
  // false.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t Owner(const std::string& path) {
  struct stat st {};
  // lstat reads a link's own owner, not its target's. A missing path gives -1, which is never 0,
  // so NotRoots reports it.
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  // Keeps the permission bits together with the setuid, setgid and sticky bits. A missing path
  // gives 0.
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The entries under `path`, and `path` itself, that root does not own.
std::set<std::string> NotRoots(const std::string& path) {
  std::set<std::string> found;
  if (Owner(path) != 0) found.insert(path);
  // symlink_status means a link to a folder is reported but not walked. The recursive iterator
  // does not follow links by default either.
  if (!fs::is_directory(fs::symlink_status(path))) return found;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    if (Owner(entry.path()) != 0) found.insert(entry.path());
  return found;
}

// A folder of root's that no one else may read, holding a root 0600 file.
void MakeRootsFolder(const std::string& folder, mode_t mode) {
  fs::create_directories(folder);
  WriteFile(folder + "/secret", "root's");
  chmod((folder + "/secret").c_str(), 0600);
  // The folder's mode is set only after the secret file is written and closed to 0600.
  chmod(folder.c_str(), mode);
}

// Runs the program folder's server program to its end; its output.
std::string RunToTheEnd(const std::string& programFolder, int* status) {
  TempDir outputDir;
  // The program's output goes to a file in a temporary folder of its own, which is read before
  // that folder is removed. The wait allows up to 60000 ms.
  ServerProgramProcess program(programFolder, {}, outputDir / "output.txt");
  EXPECT_TRUE(program.WaitForExit(60000, status));
  return ReadFile(outputDir / "output.txt");
}

void SetMyIniKey(const std::string& programFolder, const char* key, const std::string& value) {
  platform::TIniFile ini{fs::path(programFolder) / "DBServer/my.ini"};
  // The value is written quoted under [mysqld], and UpdateFile puts the change on disk.
  ini.WriteQuotedString("mysqld", key, value);
  ini.UpdateFile();
}

// Keeps this test's mounts to itself, and takes one away again before its folders go.
class PrivateMount {
 public:
  PrivateMount(const std::string& source, const std::string& target) : target_(target) {
    // The test process gets its own mount namespace, and / is made recursively private, so the
    // bind mount never spreads to the rest of the machine.
    EXPECT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    EXPECT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
    mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    EXPECT_TRUE(mounted_) << std::strerror(errno);
  }
  ~PrivateMount() {
    // A lazy detach removes the mount even while it is busy. Declared after the folders it uses,
    // the object is destroyed first, so they are removed with nothing mounted on them.
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }

 private:
  std::string target_;
  bool mounted_ = false;
};

}  // namespace

TEST(ServerProgramFolders, AsRootALockHeldByAnAccountWithoutRightsStopsNoStart) {
  if (!IsRoot()) GTEST_SKIP() << "only root's starts lock what no other account can open";
  TestServer server(128);
  const std::string data = server.dataFolder();
  // Another account holds a lock on the data folder for the whole test, and root's starts must
  // still run.
  const FlockAsNobody foreign(data);
  ASSERT_TRUE(foreign.held());
  // The first start, and a later one after a stop.
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(server.Start()) << ReadServerLog(data);
    EXPECT_TRUE(server.ConnectOwner()) << ReadServerLog(data);
    // Beside it, every other start is refused, however many came before.
    for (int beside = 0; beside < 2; ++beside) {
      int status = 0;
      const std::string output = RunToTheEnd(server.programFolder().path(), &status);
      EXPECT_NE(status, 0) << beside;
      EXPECT_NE(output.find("is in use by another start of the server"), std::string::npos) << beside << output;
    }
    ASSERT_TRUE(server.Stop());
  }
}

TEST(ServerProgramFolders, AsRootALinkAtTheDataFolderPutThereByAnotherAccountIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "only root's starts give folders to the server account";
  struct Case {
    const char* what;
    User account;
  };
  // The folder above the data folder belongs to the account in each case, so that account may
  // rename and create entries in it.
  const Case cases[] = {{"the folder above is an ordinary account's", Nobody()},
                        {"the folder above is the server account's", ServerAccount()}};
  ProgramFolderFixture folder(true);
  PointMyIni(folder.path(), folder / "unused", 128, FreeLoopbackPort());
  for (const Case& c : cases) {
    TempDir top("kolvar-top");
    OpenForServer(top.path());
    const std::string above = top / "above";
    fs::create_directories(above);
    ASSERT_EQ(chown(above.c_str(), c.account.uid, c.account.gid), 0);
    const std::string data = above + "/DB";
    PrepareDatabaseFolder(folder.path(), data);
    SetMyIniKey(folder.path(), "datadir", data + "/");
    SetMyIniKey(folder.path(), "innodb_data_home_dir", data + "/");
    // Root's own folder, laid out as a database, that the link leads to.
    TempDir roots("kolvar-roots");
    PrepareDatabaseFolder(folder.path(), roots.path());
    // .tmp is removed so that its absence after the run shows nothing was made in root's folder.
    fs::remove(roots / ".tmp");
    MakeRootsFolder(roots / "private", 0700);
    // Acting as the owner of `above`, the account moves the real data folder aside and puts a link
    // to root's folder at its name.
    ASSERT_TRUE(AsUser(c.account, [&] {
      return rename(data.c_str(), (data + ".real").c_str()) == 0 && symlink(roots.path().c_str(), data.c_str()) == 0;
    })) << c.what;

    int status = 0;
    const std::string output = RunToTheEnd(folder.path(), &status);
    EXPECT_NE(status, 0) << c.what;
    EXPECT_NE(output.find(data + " is a link in a folder that an account other than root can write"), std::string::npos)
        << c.what << ": " << output;
    // Nothing in root's folder was given away, and no log, temporary folder or marker was written
    // there.
    EXPECT_EQ(NotRoots(roots.path()), std::set<std::string>{}) << c.what;
    EXPECT_FALSE(Exists(roots / "mysqld.err")) << c.what;
    EXPECT_FALSE(Exists(roots / ".tmp")) << c.what;
    EXPECT_FALSE(Exists(roots / platform::kReservationMarker)) << c.what;
  }
}

TEST(ServerProgramFolders, AsRootWhatTheServerAccountRenamedOrSwappedInKeepsRootAsOwner) {
  if (!IsRoot()) GTEST_SKIP() << "only root's starts give folders to the server account";
  struct Case {
    const char* what;
    const char* placed;  // what root's file or folder is named once the server account moved it
    std::function<bool(const std::string& data)> move;
  };
  const Case cases[] = {
      {"a file renamed to a server file's name", "aria_log.00000099",
       [](const std::string& data) {
         return rename((data + "/secret").c_str(), (data + "/aria_log.00000099").c_str()) == 0;
       }},
      {"a folder swapped in at the product's database folder", "zemtardb",
       [](const std::string& data) {
         return rename((data + "/zemtardb").c_str(), (data + "/zemtardb.real").c_str()) == 0 &&
                rename((data + "/private").c_str(), (data + "/zemtardb").c_str()) == 0;
       }},
  };
  for (const Case& c : cases) {
    TestServer server(128);
    const std::string data = server.dataFolder();
    ASSERT_TRUE(server.Start()) << ReadServerLog(data);
    ASSERT_TRUE(server.Stop());
    // The account can move entries in the data folder only if it owns it, and a first serve makes
    // it the owner.
    ASSERT_EQ(Owner(data), ServerAccount().uid) << "served once, the folder is the server account's";
    WriteFile(data + "/secret", "root's");
    chmod((data + "/secret").c_str(), 0600);
    MakeRootsFolder(data + "/private", 0700);
    // As the server account, the root-owned file or folder is moved to a name that the program
    // treats as the server's.
    ASSERT_TRUE(AsUser(ServerAccount(), [&] { return c.move(data); })) << c.what;

    const std::string placed = data + "/" + c.placed;
    // This start is expected to fail, so the test waits for the process to exit rather than for
    // the server to be ready.
    ASSERT_TRUE(server.Start(false));
    int status = 0;
    ASSERT_TRUE(server.process()->WaitForExit(60000, &status)) << c.what;
    EXPECT_NE(status, 0) << c.what;
    // The moved entry and everything under it stay root's.
    EXPECT_EQ(NotRoots(placed), std::set<std::string>{}) << c.what;
    const std::string log = ReadServerLog(data);
    EXPECT_NE(log.find("the account mysql cannot use " + placed), std::string::npos) << c.what << "\n" << log;
  }
}

TEST(ServerProgramFolders, AsRootABindMountInTheDataFolderIsNotCrossed) {
  if (!IsRoot()) GTEST_SKIP() << "only root mounts and gives folders to the server account";
  struct Case {
    const char* what;
    const char* at;
  };
  const Case cases[] = {{"a folder in the product's database folder", "zemtardb/x"},
                        {"the product's database folder", "zemtardb"}};
  for (const Case& c : cases) {
    TempDir roots("kolvar-roots");
    MakeRootsFolder(roots / "etc", 0755);
    TestServer server(128);
    const std::string data = server.dataFolder();
    const std::string at = data + "/" + c.at;
    // A bind mount needs an existing folder as its target.
    fs::create_directories(at);
    // Root's 0755 folder is shown inside the data folder. It is unmounted before the server and
    // the folders are destroyed.
    const PrivateMount mounted(roots / "etc", at);

    ASSERT_TRUE(server.Start(false));
    int status = 0;
    ASSERT_TRUE(server.process()->WaitForExit(60000, &status)) << c.what;
    EXPECT_NE(status, 0) << c.what;
    EXPECT_EQ(NotRoots(roots.path()), std::set<std::string>{}) << c.what;
    const std::string log = ReadServerLog(data);
    EXPECT_NE(log.find("cannot use " + at +
                       " (Permission denied), which the server needs; it is not given to the "
                       "account, since it is another mount"),
              std::string::npos)
        << c.what << "\n"
        << log;
  }
}

TEST(ServerProgramFolders, AsRootFoldersOutsideTheDataFolderAreNeverGiven) {
  if (!IsRoot()) GTEST_SKIP() << "only root's starts give folders to the server account";
  struct Case {
    const char* what;
    const char* key;
    mode_t mode;
    bool serves;  // the server account can use the folder as it is
  };
  // A sticky, world-writable folder (01777) is usable by the server account as it is. The two 0755
  // folders of root's are not, and must make the start fail.
  const Case cases[] = {
      {"a shared temporary folder", "tmpdir", 01777, true},
      {"a temporary folder only root may write", "tmpdir", 0755, false},
      {"a folder of the data files only root may write", "innodb_data_home_dir", 0755, false},
  };
  for (const Case& c : cases) {
    TempDir outside("kolvar-outside");
    chmod(outside.path().c_str(), c.mode);
    TestServer server(128);
    const std::string data = server.dataFolder();
    SetMyIniKey(server.programFolder().path(), c.key, outside.path() + "/");
    // Where the folder serves, Start(true) must succeed. Otherwise the condition holds whatever
    // Start returns, and the exit below carries the check.
    ASSERT_TRUE(server.Start(c.serves) || !c.serves) << c.what << "\n" << ReadServerLog(data);
    if (c.serves) {
      EXPECT_TRUE(server.ConnectOwner()) << c.what;
      EXPECT_TRUE(server.Stop()) << c.what;
    } else {
      int status = 0;
      ASSERT_TRUE(server.process()->WaitForExit(60000, &status)) << c.what;
      EXPECT_NE(status, 0) << c.what;
      const std::string log = ReadServerLog(data);
      EXPECT_NE(log.find("the account mysql cannot use " + outside.path() + " (Permission denied)"), std::string::npos)
          << c.what << "\n"
          << log;
      EXPECT_NE(log.find("it lies outside the data folder"), std::string::npos) << c.what << "\n" << log;
    }
    // In every case the outside folder keeps root as owner and its exact mode, so no chown or
    // chmod reached it.
    EXPECT_EQ(Owner(outside.path()), 0u) << c.what;
    EXPECT_EQ(Mode(outside.path()), c.mode) << c.what;
  }
}
