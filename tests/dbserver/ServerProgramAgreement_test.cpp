// The server program and MariaDB's real server use the same folders, files
// and socket, however my.ini was edited by hand.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/FileDescriptor.h"
#include "platform/IniFile.h"
#include "tests/support/BindMount.h"
#include "tests/dbserver/ServerProgramTesting.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;
using namespace server_program_testing;

namespace {

namespace fs = std::filesystem;

std::string MyIni(TestServer& server) { return server.programFolder() / "DBServer/my.ini"; }

// my.ini without the line `line`, as a hand edit or a cut-short file leaves it.
void RemoveLine(const std::string& file, const std::string& line) {
  std::string text = ReadFile(file);
  const std::size_t at = text.find(line + "\r\n");
  ASSERT_NE(at, std::string::npos) << line;
  text.erase(at, line.size() + 2);
  WriteFile(file, text);
}

void AddToGroup(const std::string& file, const std::string& group, const std::string& key, const std::string& value) {
  platform::TIniFile ini{fs::path(file)};
  ini.WriteString(group, key, value);
  ini.UpdateFile();
}

// A Unix socket of the test's own that a process listens on, as another
// server's.
class ListeningUnixSocket {
 public:
  explicit ListeningUnixSocket(const std::string& path) : path_(path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_TRUE(fd_.valid());
    EXPECT_EQ(bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    EXPECT_EQ(listen(fd_.get(), 8), 0);
  }
  // A connection to the path reaches this listener.
  bool Answers() const {
    const platform::FileDescriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (connect(client.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
    const platform::FileDescriptor accepted(accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    return accepted.valid();
  }

 private:
  std::string path_;
  // Never blocks a test: a connection that reached it waits in its queue.
  platform::FileDescriptor fd_{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
};

}  // namespace

TEST(ServerProgram, ADataFolderInAnotherGroupOfMyIniIsTheOneTheProgramAndItsServerUse) {
  // my.ini names one folder under [mysqld] and, edited by hand, another under
  // [mariadb], which the server reads later: the later one is the data
  // folder, for the program as for its server.
  TestServer server(128);
  const std::string first = server.dataFolder();
  const std::string other = server.programFolder() / "Data/DB2";
  PrepareDatabaseFolder(server.programFolder().path(), other);
  AddToGroup(MyIni(server), "mariadb", "datadir", other);
  // The folder of the data files now lies outside the data folder: the
  // program gives nothing there, so it must already be the server's, as a
  // folder it served before is.
  if (geteuid() == 0) {
    const passwd* account = getpwnam("mysql");
    ASSERT_NE(account, nullptr);
    ASSERT_EQ(chown(first.c_str(), account->pw_uid, account->pw_gid), 0) << std::strerror(errno);
  }
  ASSERT_TRUE(server.Start(false));
  ASSERT_TRUE(WaitForReady(other)) << ReadServerLog(other) << ReadServerLog(first);
  {
    auto owner = server.ConnectOwner();
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(owner.Scalar("SELECT @@datadir"), other + "/");
    // The data files stay where [mysqld] puts them, as the program reserved them.
    EXPECT_EQ(owner.Scalar("SELECT @@innodb_data_home_dir"), first);
    EXPECT_EQ(owner.Scalar("SELECT @@socket"), other + "/mysqld.sock");
  }
  EXPECT_EQ(FileSize(first + "/zemtar1.dat"), 128u << 20);
  EXPECT_FALSE(Exists(first + "/mysqld.err")) << "the log is the served folder's";
  // The served folder is the one locked: a second start finds it in use.
  ServerProgramProcess second(server.programFolder().path());
  int status = -1;
  ASSERT_TRUE(second.WaitForExit(30000, &status));
  EXPECT_EQ(status, 1 << 8);
  EXPECT_NE(ReadServerLog(other).find(other + " is in use by another start of the server"), std::string::npos)
      << ReadServerLog(other);
  EXPECT_TRUE(server.Stop());
}

TEST(ServerProgram, ASocketThatMyIniDoesNotNameIsTheDataFolders) {
  TestServer server(128);
  RemoveLine(MyIni(server), "socket=mysqld.sock");
  struct stat systemSocket {};
  const bool systemSocketThere = lstat("/run/mysqld/mysqld.sock", &systemSocket) == 0;
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  {
    auto owner = server.ConnectOwner();
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(owner.Scalar("SELECT @@socket"), server.dataFolder() + "/mysqld.sock");
  }
  EXPECT_TRUE(MysqlConnection::AsSocketRoot(server.dataFolder())) << "served on the data folder's socket";
  EXPECT_TRUE(server.Stop());
  struct stat after {};
  EXPECT_EQ(lstat("/run/mysqld/mysqld.sock", &after) == 0, systemSocketThere) << "the system's default is not touched";
  if (systemSocketThere) {
    EXPECT_EQ(after.st_ino, systemSocket.st_ino);
  }
}

TEST(ServerProgram, ASocketThatAnotherProcessListensOnStaysAndKeepsAnswering) {
  TestServer server(128);
  TempDir elsewhere("kolvar-sock");
  const std::string path = elsewhere / "other.sock";
  const ListeningUnixSocket other(path);
  ASSERT_TRUE(other.Answers());
  const ino_t inode = Inode(path);
  AddToGroup(MyIni(server), "mysqld", "socket", path);

  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  EXPECT_EQ(Inode(path), inode);
  EXPECT_TRUE(other.Answers());
  const std::string log = ReadServerLog(server.dataFolder());
  EXPECT_NE(log.find("the socket " + path + " belongs to a process that listens on it; it stays, and only TCP"),
            std::string::npos)
      << log;
  EXPECT_TRUE(server.ConnectOwner()) << "served over TCP";
  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(Inode(path), inode) << "nor removed at the stop";
  EXPECT_TRUE(other.Answers());
}

TEST(ServerProgram, AnotherServersSocketAtTheSystemDefaultStaysAndAnswersWhenMyIniNamesNone) {
  // Another server listens at the system's default socket while my.ini names
  // none. The default's folder is this test's own: a tmpfs that only the test
  // and the program it starts see, over /run when the machine has no
  // /run/mysqld (which the test must not make there).
  const std::string folder = "/run/mysqld";
  const bool folderThere = Exists(folder);
  const PrivateTmpfs own(folderThere ? folder : "/run");
  ASSERT_TRUE(own.mounted()) << own.error();
  if (!folderThere) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
  }
  const std::string path = folder + "/mysqld.sock";
  const ListeningUnixSocket other(path);
  ASSERT_TRUE(other.Answers());
  const ino_t inode = Inode(path);

  TestServer server(128);
  RemoveLine(MyIni(server), "socket=mysqld.sock");
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  EXPECT_EQ(Inode(path), inode);
  EXPECT_TRUE(other.Answers());
  {
    auto owner = server.ConnectOwner();
    ASSERT_TRUE(owner) << owner.error();
    EXPECT_EQ(owner.Scalar("SELECT @@socket"), server.dataFolder() + "/mysqld.sock");
  }
  EXPECT_TRUE(MysqlConnection::AsSocketRoot(server.dataFolder())) << "served on the data folder's socket";
  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(Inode(path), inode) << "nor removed at the stop";
  EXPECT_TRUE(other.Answers());
}

TEST(ServerProgram, ASocketPutInPlaceOfItsServersWhileItServesStaysAtTheStop) {
  // The data folder is the server account's: another process of that
  // account may listen at the socket's path by the time the server ends.
  TestServer server(128);
  ASSERT_TRUE(server.Start()) << ReadServerLog(server.dataFolder());
  const std::string path = server.dataFolder() + "/mysqld.sock";
  ASSERT_EQ(unlink(path.c_str()), 0);
  const ListeningUnixSocket other(path);
  const ino_t inode = Inode(path);
  EXPECT_TRUE(server.Stop());
  EXPECT_EQ(Inode(path), inode);
  EXPECT_TRUE(other.Answers());
}
