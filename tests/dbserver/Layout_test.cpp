// The installation step: dbserver/layout-program-folder on folders of the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "manager/LaidOutMyIni.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;

namespace {

// A word of the shell that stands for `text`, whatever it holds.
std::string ShellWord(const std::string& text) {
  // Wraps the text in single quotes, where the shell expands nothing. Each embedded quote becomes
  // '\'' (close, escaped quote, reopen), so a'b turns into 'a'\''b'.
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// Runs the installation; its exit code. Its output lands in `output`.
int LayOut(const std::string& folder, const std::string& output, const std::string& options = "") {
  // Only the folder goes through ShellWord, because the tests give it blanks, quotes, ampersands
  // and braces. Both stdout and stderr go to the output file, so failure messages can print it.
  const std::string command = std::string(KOLVAR_SOURCE_DIR) + "/dbserver/layout-program-folder --bin-dir '" +
                              KOLVAR_BIN_DIR + "' " + options + " " + ShellWord(folder) + " >'" + output + "' 2>&1";
  // std::system returns a wait status. A script ended by a signal yields -1, which still counts as
  // a failure wherever a nonzero exit is expected.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The mask keeps the permission bits together with the setuid, setgid and sticky bits and drops
// the file type. A failed stat gives 0, which matches none of the modes expected below.
unsigned Mode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Joins three system-table files of the template. Equal bytes before and after a run show that the
// template, which holds the accounts' grants, was not made again.
std::string TemplateBytes(const std::string& folder) {
  std::string all;
  for (const char* table : {"global_priv.MAD", "db.MAD", "user.frm"})
    all += ReadFile(folder + "/DBServer/share/mysql/" + table);
  return all;
}

// Checks the shape of every account, whether generated or taken from another installation. The
// owner and alt names must be distinct 14-digit numbers and the passwords must fit fixed alphabets
// and lengths.
void ExpectForms(const Accounts& a) {
  EXPECT_TRUE(std::regex_match(a.ownerUser, std::regex("[0-9]{14}")));
  EXPECT_TRUE(std::regex_match(a.altUser, std::regex("[0-9]{14}")));
  EXPECT_NE(a.ownerUser, a.altUser);
  EXPECT_TRUE(std::regex_match(a.ownerPassword, std::regex("[A-Za-z0-9]{29}")));
  EXPECT_TRUE(std::regex_match(a.altPassword, std::regex("[A-Za-z0-9]{29}")));
  EXPECT_EQ(a.workUser, "user_rw");
  EXPECT_TRUE(std::regex_match(a.workPassword, std::regex("[0-9a-z_]{18}")));
  EXPECT_TRUE(std::regex_match(a.legacyRootPassword, std::regex("[a-z]{7}")));
}

}  // namespace

TEST(Installation, LaysOutAProgramFolderOnceAndNeverRemakesItsSecrets) {
  TempDir dir("kolvar-install");
  const std::string folder = dir / "Kolvar";
  // The first layout of an empty folder must succeed, and the script's output is printed if it
  // does not.
  ASSERT_EQ(LayOut(folder, dir / "out1.txt"), 0) << ReadFile(dir / "out1.txt");

  // accounts.ini holds the passwords, so only its owner may read it.
  EXPECT_EQ(Mode(folder + "/accounts.ini"), 0600u);
  EXPECT_EQ(Mode(folder + "/DBServer/my.ini"), 0644u);
  EXPECT_EQ(Mode(folder + "/DBServer/bin/mysqld"), 0755u);
  const std::string accountsFile = ReadFile(folder + "/accounts.ini");
  // rfind at position 0 is a starts-with test, and the section header must end in CRLF.
  EXPECT_EQ(accountsFile.rfind("[Accounts]\r\n", 0), 0u);
  const Accounts accounts = ReadAccounts(folder);
  ExpectForms(accounts);
  const std::string output = ReadFile(dir / "out1.txt");
  // No generated secret may reach the script's output.
  for (const auto& secret :
       {accounts.ownerPassword, accounts.altPassword, accounts.workPassword, accounts.legacyRootPassword})
    EXPECT_EQ(output.find(secret), std::string::npos) << "a password in the output";

  const std::string myIni = ReadFile(folder + "/DBServer/my.ini");
  // Each setting is matched with its CRLF, so a value with extra text before the line end fails.
  for (const char* setting :
       {"bind-address=127.0.0.1\r\n", "lower_case_table_names=1\r\n", "character-set-server=cp1251\r\n",
        "innodb_file_per_table=0\r\n", "socket=mysqld.sock\r\n", "pid-file=mysqld.pid\r\n", "user=mysql\r\n",
        "innodb_log_file_size=32M\r\n"})
    EXPECT_NE(myIni.find(setting), std::string::npos) << setting;
  const std::string tables = folder + "/DBServer/share/mysql/";
  EXPECT_TRUE(Exists(tables + "global_priv.frm"));
  // The template keeps global_priv.frm, while these four files must be gone from it.
  for (const char* left :
       {"gtid_slave_pos.frm", "innodb_index_stats.ibd", "innodb_table_stats.frm", "transaction_registry.frm"})
    EXPECT_FALSE(Exists(tables + left)) << left << " belongs to the template's own tablespace";

  // Again: nothing that holds a secret is made anew.
  const std::string templateBefore = TemplateBytes(folder);
  // A second run over the finished folder succeeds and leaves accounts.ini, my.ini and the
  // template byte for byte the same.
  ASSERT_EQ(LayOut(folder, dir / "out2.txt"), 0) << ReadFile(dir / "out2.txt");
  EXPECT_EQ(ReadFile(folder + "/accounts.ini"), accountsFile);
  EXPECT_EQ(ReadFile(folder + "/DBServer/my.ini"), myIni);
  EXPECT_EQ(TemplateBytes(folder), templateBefore);

  // A template without its accounts file cannot be used: refused, kept.
  std::filesystem::remove(folder + "/accounts.ini");
  // Without accounts.ini the run fails instead of generating new accounts that would not match the
  // template's grants.
  EXPECT_NE(LayOut(folder, dir / "out3.txt"), 0);
  EXPECT_FALSE(Exists(folder + "/accounts.ini"));
  EXPECT_EQ(TemplateBytes(folder), templateBefore);
}

// The manager makes a missing my.ini again from the same template: the text
// it would make is the text laid out, byte for byte, whatever the folder's
// name holds (the script and the manager each put the folder in).
TEST(Installation, LaysOutTheMyIniTheManagerMakesForAMissingOne) {
  TempDir dir("kolvar-install");
  // The path is made canonical so it equals the one the script writes into my.ini. The folder name
  // mixes shell quotes, ampersands, a non-ASCII sign and braces, all of which must come through
  // both writers unchanged.
  const std::string folder = std::filesystem::canonical(dir.path()).string() + "/Kol&var'x'&№{SERVER_DIR}";
  ASSERT_EQ(LayOut(folder, dir / "out.txt"), 0) << ReadFile(dir / "out.txt");
  EXPECT_EQ(ReadFile(folder + "/DBServer/my.ini"), LaidOutMyIni(folder + "/DBServer"));
}

// Blanks in the program folder's path reach mariadb-install-db, which splits
// its data folder's path at them.
TEST(Installation, LaysOutAProgramFolderWhosePathHoldsBlanks) {
  TempDir dir("kolvar-install");
  const std::string folder = dir / "Program Files/Zemtar Kolvar";
  ASSERT_EQ(LayOut(folder, dir / "out.txt"), 0) << ReadFile(dir / "out.txt");
  const std::string tables = folder + "/DBServer/share/mysql";
  EXPECT_TRUE(Exists(tables + "/global_priv.frm"));
  // share/mysql must be readable by its owner and group only.
  EXPECT_EQ(Mode(tables), 0750u);
  std::vector<std::string> share;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/DBServer/share"))
    share.push_back(entry.path().filename().string());
  // The folder holds only mysql, so the unspecified order of directory_iterator cannot affect this
  // comparison.
  EXPECT_EQ(share, std::vector<std::string>{"mysql"}) << "nothing of the making is left beside the template";
  EXPECT_EQ(ReadFile(folder + "/DBServer/my.ini"), LaidOutMyIni(folder + "/DBServer"));
}

TEST(Installation, TakesTheAccountsOfAnotherInstallationSoThatItsDatabasesWork) {
  TempDir dir("kolvar-install");
  const std::string folder = dir / "Kolvar";
  // The given file names the owner account and the legacy root password only. The other accounts
  // must still come out in the forms ExpectForms checks.
  WriteFile(dir / "other.ini",
            "[Accounts]\r\nDBOwnerUser=12345678901234\r\nDBOwnerPassword=AbCdEfGhIjKlMnOpQrStUvWxYz123\r\n"
            "LegacyRootPassword=qwertyu\r\n");
  ASSERT_EQ(LayOut(folder, dir / "out.txt", "--accounts-from '" + dir / "other.ini" + "'"), 0)
      << ReadFile(dir / "out.txt");
  const Accounts accounts = ReadAccounts(folder);
  ExpectForms(accounts);
  EXPECT_EQ(accounts.ownerUser, "12345678901234");
  EXPECT_EQ(accounts.ownerPassword, "AbCdEfGhIjKlMnOpQrStUvWxYz123");
  EXPECT_EQ(accounts.legacyRootPassword, "qwertyu");

  // The template grants exactly these accounts.
  OpenForServer(dir.path());
  const std::string data = folder + "/Data";
  // Starts the server on a free loopback port and waits until its log reports it is ready,
  // printing the log if it never is.
  PrepareDatabaseFolder(folder, data);
  const int port = FreeLoopbackPort();
  PointMyIni(folder, data, 128, port);
  ServerProgramProcess program(folder);
  ASSERT_TRUE(WaitForServerLog(data, "ready for connections")) << ReadServerLog(data);
  // Logins with the taken-over owner and the work account show that the laid-out template grants
  // both.
  MysqlConnection owner(port, "12345678901234", "AbCdEfGhIjKlMnOpQrStUvWxYz123");
  EXPECT_TRUE(owner) << owner.error();
  MysqlConnection work(port, accounts.workUser, accounts.workPassword);
  EXPECT_TRUE(work) << work.error();
}

TEST(Installation, AccountsGivenForAnInstallationThatHasItsOwnAreNeverIgnored) {
  TempDir dir("kolvar-install");
  const std::string folder = dir / "Kolvar";
  // The first layout takes the owner name and an alt password from this file.
  const std::string given =
      "[Accounts]\r\nDBOwnerUser=12345678901234\r\nDBAltPassword=AbCdEfGhIjKlMnOpQrStUvWxYz123\r\n";
  WriteFile(dir / "given.ini", given);
  ASSERT_EQ(LayOut(folder, dir / "out1.txt", "--accounts-from '" + dir / "given.ini" + "'"), 0)
      << ReadFile(dir / "out1.txt");
  const std::string accountsFile = ReadFile(folder + "/accounts.ini");
  const std::string templateBefore = TemplateBytes(folder);

  // The same accounts again (their letter case and line ends aside): kept, and said so.
  WriteFile(dir / "same.ini", "[accounts]\ndbowneruser=12345678901234\n");
  ASSERT_EQ(LayOut(folder, dir / "out2.txt", "--accounts-from '" + dir / "same.ini" + "'"), 0)
      << ReadFile(dir / "out2.txt");
  EXPECT_NE(ReadFile(dir / "out2.txt").find("already holds the accounts"), std::string::npos)
      << ReadFile(dir / "out2.txt");
  EXPECT_EQ(ReadFile(folder + "/accounts.ini"), accountsFile);

  // Other accounts: refused, with why and what to do, and nothing changed.
  std::filesystem::remove(folder + "/kolvar");
  WriteFile(dir / "other.ini",
            "[Accounts]\r\nDBOwnerUser=12345678901234\r\nDBOwnerPassword=ZZOQJkExCgNgOzWmWvZnHrNdIc145\r\n");
  // The same owner name with another password is refused. The output must give the reason and the
  // way out, and must not contain the password.
  EXPECT_NE(LayOut(folder, dir / "out3.txt", "--accounts-from '" + dir / "other.ini" + "'"), 0);
  const std::string refusal = ReadFile(dir / "out3.txt");
  EXPECT_NE(refusal.find("answer only its own accounts"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("lay out a new program folder"), std::string::npos) << refusal;
  EXPECT_EQ(refusal.find("ZZZZ"), std::string::npos) << "no password in the output";
  EXPECT_EQ(ReadFile(folder + "/accounts.ini"), accountsFile);
  EXPECT_EQ(TemplateBytes(folder), templateBefore);
  EXPECT_FALSE(Exists(folder + "/kolvar")) << "refused before anything was laid out";

  // A file without accounts is no answer either.
  WriteFile(dir / "empty.ini", "[Other]\r\nx=1\r\n");
  // A file with no [Accounts] section is refused even for a fresh folder, and no accounts.ini is
  // left behind.
  EXPECT_NE(LayOut(dir / "Fresh", dir / "out4.txt", "--accounts-from '" + dir / "empty.ini" + "'"), 0);
  EXPECT_FALSE(Exists(dir / "Fresh/accounts.ini"));
}

TEST(Installation, RefusesWhatWouldEndInMyIniOrSqlGarbled) {
  TempDir dir("kolvar-install");
  // A double quote in the folder name is refused before the folder is created.
  EXPECT_NE(LayOut(dir / "a\"b", dir / "out1.txt"), 0);
  EXPECT_FALSE(Exists(dir / "a\"b")) << "refused before anything is made";

  // A password holding a quote and SQL is refused before accounts.ini or the template exists.
  WriteFile(dir / "bad.ini", "[Accounts]\r\nDBWorkPassword=x'; DROP USER root; --\r\n");
  EXPECT_NE(LayOut(dir / "Kolvar", dir / "out2.txt", "--accounts-from '" + dir / "bad.ini" + "'"), 0);
  EXPECT_FALSE(Exists(dir / "Kolvar/accounts.ini"));
  EXPECT_FALSE(Exists(dir / "Kolvar/DBServer/share/mysql/global_priv.frm"));
}

// What the installation finds where accounts.ini or my.ini belongs and cannot
// read whole: it stops at once, saying which file, and leaves the file as it is.
TEST(Installation, LeavesAnAccountsFileOrMyIniItCannotReadAsItIs) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* file;  // in the program folder
    std::function<void(const std::string&)> plant;
  };
  const std::string accounts =
      "[Accounts]\r\nDBOwnerUser=12345678901234\r\nDBOwnerPassword=AbCdEfGhIjKlMnOpQrStUvWxYz123\r\n";
  // Each case puts an obstacle where the file belongs. A FIFO would block a reader, and the
  // oversized file starts with valid accounts followed by more than 1 MiB of filler.
  const std::vector<Case> cases = {
      {"a FIFO", "accounts.ini", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"a folder", "accounts.ini", [](const std::string& p) { fs::create_directory(p); }},
      {"a link to nothing", "accounts.ini", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }},
      {"larger than 1 MiB", "accounts.ini",
       [&](const std::string& p) { WriteFile(p, accounts + std::string(1 << 20, ';')); }},
      {"a link to nothing", "DBServer/my.ini", [](const std::string& p) { fs::create_symlink(p + ".gone", p); }},
      {"a FIFO", "DBServer/my.ini", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.what);
    TempDir dir("kolvar-install");
    const std::string folder = dir / "Kolvar";
    fs::create_directories(folder + "/DBServer");
    const std::string path = folder + "/" + c.file;
    c.plant(path);
    // symlink_status records a link as a link, so comparing the type afterwards shows the entry
    // was neither followed nor replaced.
    const fs::file_type type = fs::symlink_status(path).type();
    // Only regular files are read beforehand, since reading a FIFO would block and the other types
    // have no content to compare.
    const std::string bytes = type == fs::file_type::regular ? ReadFile(path) : "";
    EXPECT_NE(LayOut(folder, dir / "out.txt"), 0);
    // The refusal must name the exact path of the unreadable file.
    EXPECT_NE(ReadFile(dir / "out.txt").find(path), std::string::npos) << ReadFile(dir / "out.txt");
    EXPECT_EQ(fs::symlink_status(path).type(), type);
    if (type == fs::file_type::regular) {
      EXPECT_TRUE(ReadFile(path) == bytes);
    }
    EXPECT_FALSE(Exists(folder + "/DBServer/share/mysql/global_priv.frm")) << "stopped before the template";
  }
}
