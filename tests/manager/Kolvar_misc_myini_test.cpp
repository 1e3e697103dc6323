// DBServer/my.ini as WriteMyIni leaves it, and the disk and text helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "manager/Kolvar_misc.h"
#include "manager/LaidOutMyIni.h"
#include "manager/ServerSpace.h"
#include "platform/Env.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/TempDir.h"

using testing_support::FileOp;
using testing_support::ProgramFolderFixture;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The volume queries answered with fixed figures; the rest is the real Env.
class VolumeEnv : public platform::Env {
 public:
  // The answer FileSystemName gives; the split cases depend on it, e.g. "FAT" or "FAT32".
  std::string fileSystem;
  std::optional<std::uint64_t> freeBytes;
  // Records the last path asked about, so a test can check which folder's volume was queried.
  std::string askedPath;

  std::string FileSystemName(const std::string& path) override {
    askedPath = path;
    return fileSystem;
  }
  // std::nullopt stands for a volume whose free space cannot be read.
  std::optional<std::uint64_t> FreeBytes(const std::string&) override { return freeBytes; }
};

// A my.ini as installed, with comments, other sections and one of the five
// keys missing (innodb_data_home_dir).
const std::string kInstalled =
    "# Database server configuration\r\n"
    "[client]\r\n"
    "port=3306\r\n"
    "\r\n"
    "[mysqld]\r\n"
    "port=3306\r\n"
    "; the data folder\r\n"
    "datadir=\"/old/\"\r\n"
    "bind-address=127.0.0.1\r\n"
    "innodb_data_file_path=ibdata1:10M\r\n"
    "basedir=\"/old/DBServer/\"\r\n"
    "character-set-server=cp1251\r\n"
    "\r\n"
    "[mysqldump]\r\n"
    "quick\r\n";

// The keys of the layout that kInstalled lacks, as the layout has them.
const std::string kFromTheLayout =
    "skip-name-resolve\r\n"
    "socket=mysqld.sock\r\n"
    "tmpdir=.tmp\r\n"
    "ignore-db-dirs=.tmp\r\n"
    "pid-file=mysqld.pid\r\n"
    "user=mysql\r\n"
    "lower_case_table_names=1\r\n"
    "collation-server=cp1251_general_ci\r\n"
    "sql_mode=NO_ENGINE_SUBSTITUTION\r\n"
    "default-storage-engine=InnoDB\r\n"
    "innodb_file_per_table=0\r\n"
    "innodb_stats_persistent=0\r\n"
    "innodb_log_file_size=32M\r\n"
    "lc-messages-dir=/usr/share/mysql\r\n"
    "character-sets-dir=/usr/share/mysql/charsets\r\n"
    "plugin-dir=/usr/lib/mysql/plugin\r\n";

// Builds kInstalled as WriteMyIni should leave it: port, datadir and innodb_data_file_path
// replaced in place, and basedir set to the program folder plus "/DBServer/". The layout keys it
// lacked come next, then innodb_data_home_dir, which is appended last in [mysqld], just before the
// blank line that ends the group.
std::string Expected(const std::string& port, const std::string& dataDir, const std::string& files,
                     const std::string& programFolder) {
  return "# Database server configuration\r\n"
         "[client]\r\n"
         "port=3306\r\n"
         "\r\n"
         "[mysqld]\r\n"
         "port=" +
         port +
         "\r\n"
         "; the data folder\r\n"
         "datadir=\"" +
         dataDir +
         "\"\r\n"
         "bind-address=127.0.0.1\r\n"
         "innodb_data_file_path=" +
         files +
         "\r\n"
         "basedir=\"" +
         programFolder +
         "/DBServer/\"\r\n"
         "character-set-server=cp1251\r\n" +
         kFromTheLayout +
         "innodb_data_home_dir=\"" +
         dataDir +
         "\"\r\n"
         "\r\n"
         "[mysqldump]\r\n"
         "quick\r\n";
}

class WriteMyIniTest : public ::testing::Test {
 protected:
  // Each test starts from kInstalled at mode 0644, the mode the tests expect WriteMyIni to keep.
  void SetUp() override {
    std::filesystem::create_directories(folder_ / "DBServer");
    WriteFile(MyIni(), kInstalled);
    chmod(MyIni().c_str(), 0644);
  }
  // my.ini sits under DBServer in the program folder that the fixture sets up.
  std::string MyIni() const { return folder_ / "DBServer/my.ini"; }

  ProgramFolderFixture folder_;
  VolumeEnv env_;
  // Routes the volume queries to env_ for the life of the fixture.
  platform::ScopedEnv scoped_{env_};
  // The product's own ports, not the test program's.
  testing_support::ScopedEnvVariable productPort_{platform::kServicePortVariable, std::nullopt};
};

}  // namespace

// Each case rewrites kInstalled and compares the whole result with Expected.
TEST_F(WriteMyIniTest, GoldenFiles) {
  struct Case {
    const char* what;
    std::string folder;
    int sizeMB, port;
    std::string fileSystem;
    std::string port_, dataDir, files;
  };
  // Split examples: FAT caps a piece at 2047 MB, so 5000 becomes 2047+2047+906, and FAT32 caps it
  // at 4095 MB, so 9000 becomes 4095+4095+810. 8190 on FAT32 is exactly two pieces, with no 0 MB
  // third. Only the exact names FAT and FAT32 split: "fat32", exFAT and an empty name keep a
  // single file. A port of 0 becomes 3307 when the service port variable is unset. The folder
  // always gets a trailing slash, so "/" becomes "//".
  const std::vector<Case> cases = {
      {"a usual volume", "/data/DB1", 1024, 3307, "ext4", "3307", "/data/DB1/", "zemtar1.dat:1024M"},
      {"port 0 is 3307", "/data/DB1", 1024, 0, "ext4", "3307", "/data/DB1/", "zemtar1.dat:1024M"},
      {"the temporary server", "/data/DB1", 1024, 3308, "ext4", "3308", "/data/DB1/", "zemtar1.dat:1024M"},
      {"the root folder", "/", 1024, 3307, "ext4", "3307", "//", "zemtar1.dat:1024M"},
      {"FAT 5000", "/mnt/usb/DB", 5000, 3307, "FAT", "3307", "/mnt/usb/DB/",
       "zemtar1.dat:2047M;zemtar2.dat:2047M;zemtar3.dat:906M"},
      {"FAT 1024", "/mnt/usb/DB", 1024, 3307, "FAT", "3307", "/mnt/usb/DB/", "zemtar1.dat:1024M"},
      {"FAT32 1024", "/mnt/usb/DB", 1024, 3307, "FAT32", "3307", "/mnt/usb/DB/", "zemtar1.dat:1024M"},
      // The server refuses a data file of 0 MB: no empty last piece.
      {"FAT32 8190", "/mnt/usb/DB", 8190, 3307, "FAT32", "3307", "/mnt/usb/DB/", "zemtar1.dat:4095M;zemtar2.dat:4095M"},
      {"FAT 4094", "/mnt/usb/DB", 4094, 3307, "FAT", "3307", "/mnt/usb/DB/", "zemtar1.dat:2047M;zemtar2.dat:2047M"},
      {"FAT32 9000", "/mnt/usb/DB", 9000, 3307, "FAT32", "3307", "/mnt/usb/DB/",
       "zemtar1.dat:4095M;zemtar2.dat:4095M;zemtar3.dat:810M"},
      {"lower-case fat32", "/mnt/usb/DB", 8190, 3307, "fat32", "3307", "/mnt/usb/DB/", "zemtar1.dat:8190M"},
      {"exFAT", "/mnt/usb/DB", 8190, 3307, "exFAT", "3307", "/mnt/usb/DB/", "zemtar1.dat:8190M"},
      {"no file-system name", "/mnt/usb/DB", 8190, 3307, "", "3307", "/mnt/usb/DB/", "zemtar1.dat:8190M"},
      // Quotes and blanks at either end of a name stay inside the quotes.
      {"a name in quotes", "/data/'q'", 128, 3307, "ext4", "3307", "/data/'q'/", "zemtar1.dat:128M"},
      {"a name in blanks", "/data/ q ", 128, 3307, "ext4", "3307", "/data/ q /", "zemtar1.dat:128M"},
      // The server reads its folders as the file system names them.
      {"a blank and Cyrillic", Cp("/data/Базы 1"), 128, 3307, "ext4", "3307", "/data/Базы 1/", "zemtar1.dat:128M"},
      {"every Cyrillic letter", Cp("/БД/АаБбВвГгДдЕеЁёЖжЗзИиЙйКкЛлМмНнОоПпРрСсТтУуФфХхЦцЧчШшЩщЪъЫыЬьЭэЮюЯя№"), 128,
       3307, "ext4", "3307", "/БД/АаБбВвГгДдЕеЁёЖжЗзИиЙйКкЛлМмНнОоПпРрСсТтУуФфХхЦцЧчШшЩщЪъЫыЬьЭэЮюЯя№/",
       "zemtar1.dat:128M"},
  };
  // kInstalled is restored before each case, so no case reads what an earlier case wrote.
  for (const auto& c : cases) {
    WriteFile(MyIni(), kInstalled);
    env_.fileSystem = c.fileSystem;
    WriteMyIni(c.folder, c.sizeMB, c.port);
    EXPECT_EQ(ReadFile(MyIni()), Expected(c.port_, c.dataDir, c.files, folder_.path())) << c.what;
  }
  // Checked once after every case has been written: each write must have left the mode at 0644.
  struct stat st {};
  ASSERT_EQ(stat(MyIni().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the server ignores a world-writable my.ini";
}

// A my.ini that is gone is laid out again as the installation lays it out,
// and then gets the five keys, as an activation on a new installation does.
TEST_F(WriteMyIniTest, AMissingMyIniIsLaidOutAgainBeforeTheManagersKeys) {
  // The file system name is set to one that never splits, so the data file stays a single
  // zemtar1.dat.
  env_.fileSystem = "ext4";
  std::filesystem::remove(MyIni());
  const std::string laidOut = LaidOutMyIni(folder_ / "DBServer");
  const std::string keys =
      "datadir=\"/data/'q'/\"\r\ninnodb_data_home_dir=\"/data/'q'/\"\r\n"
      "innodb_data_file_path=zemtar1.dat:128M\r\n";
  {
    testing_support::FaultyFileSystem faults;
    // With the replace failing on ENOSPC, WriteMyIni must return false and leave no my.ini behind,
    // not even the laid-out one.
    faults.Fail(FileOp::Replace, "DBServer/my.ini", ENOSPC);
    EXPECT_FALSE(WriteMyIni("/data/'q'", 128, 3308));
    EXPECT_FALSE(testing_support::Exists(MyIni())) << "nothing when the write fails";
  }
  ASSERT_TRUE(WriteMyIni("/data/'q'", 128, 3308));
  const std::string made = ReadFile(MyIni());
  std::string expected = laidOut;
  // The layout holds port=3307, and the call passes 3308; 13 is the length of "\r\nport=3307\r\n".
  expected.replace(expected.find("\r\nport=3307\r\n"), 13, "\r\nport=3308\r\n");
  // The layout already holds basedir, port and the other server keys, so only the three data keys
  // are appended after its last line.
  EXPECT_EQ(made, expected + keys);
  for (const std::string& setting : std::vector<std::string>{
           "user=mysql\r\n", "bind-address=127.0.0.1\r\n", "socket=mysqld.sock\r\n", "pid-file=mysqld.pid\r\n",
           "tmpdir=.tmp\r\n", "character-set-server=cp1251\r\n", "basedir=\"" + folder_.path() + "/DBServer/\"\r\n"})
    EXPECT_NE(made.find(setting), std::string::npos) << setting;
  struct stat st {};
  ASSERT_EQ(stat(MyIni().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the server ignores a world-writable my.ini";

  // The same as the five keys written into a freshly laid-out my.ini.
  WriteFile(MyIni(), laidOut);
  ASSERT_TRUE(WriteMyIni("/data/'q'", 128, 3308));
  EXPECT_EQ(ReadFile(MyIni()), made);
}

// An operator's my.ini gets what the layout gives the server and it lacks,
// and keeps every line of its own.
TEST(WithLayoutKeys, AddsTheMissingKeysOfTheLayoutAndKeepsTheOperatorsLines) {
  // A small layout with four server keys, so each case shows which of them get added.
  const std::string layout = "# laid out\r\n[mysqld]\r\nport=3307\r\nuser=mysql\r\nskip-name-resolve\r\nbind-address=127.0.0.1\r\n";
  struct Case {
    const char* what;
    std::string text, expected;
  };
  // Worked cases: keys before any group header count as the server's, so [mysqld] is inserted
  // after the leading comment and the missing keys go after the last key, ahead of the blank line.
  // LF line ends become CR LF, and a missing final line end is added. Group names and keys compare
  // case-insensitively, with - equal to _, across the server groups [mysqld] and [mariadbd]. A key
  // found only under [client] still counts as missing.
  const Case cases[] = {
      {"no [mysqld] line: its keys are the server's", "# mine\r\nport=3400\r\nmax_connections=7\r\n\r\n[client]\r\nuser=me\r\n",
       "# mine\r\n[mysqld]\r\nport=3400\r\nmax_connections=7\r\nuser=mysql\r\nskip-name-resolve\r\n"
       "bind-address=127.0.0.1\r\n\r\n[client]\r\nuser=me\r\n"},
      {"no server group at all", "[client]\r\nuser=me",
       "[client]\r\nuser=me\r\n[mysqld]\r\nport=3307\r\nuser=mysql\r\nskip-name-resolve\r\nbind-address=127.0.0.1\r\n"},
      {"an empty file", "", "[mysqld]\r\nport=3307\r\nuser=mysql\r\nskip-name-resolve\r\nbind-address=127.0.0.1\r\n"},
      {"keys as the server compares them, in any server group",
       "[MySQLd]\n Bind_Address = 0.0.0.0\n# note\n\n[mariadbd]\nskip_name_resolve=0\n[mysqld]\nport=1\n",
       "[MySQLd]\r\n Bind_Address = 0.0.0.0\r\nuser=mysql\r\n# note\r\n\r\n[mariadbd]\r\nskip_name_resolve=0\r\n"
       "[mysqld]\r\nport=1\r\n"},
      {"a key only another program reads is missing for the server", "[client]\r\nport=1\r\n[mysqld]\r\nport=2\r\n",
       "[client]\r\nport=1\r\n[mysqld]\r\nport=2\r\nuser=mysql\r\nskip-name-resolve\r\nbind-address=127.0.0.1\r\n"},
      {"a file with every key is left as it is", layout, layout},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithLayoutKeys(c.text, layout), c.expected) << c.what;
    // Applying it to its own output must change nothing, so a second write never appends the keys
    // again.
    EXPECT_EQ(WithLayoutKeys(c.expected, layout), c.expected) << c.what << ": once is enough";
  }
}

TEST_F(WriteMyIniTest, MyIniIsWrittenWithTheLayoutsModeAtMost) {
  env_.fileSystem = "ext4";
  struct Case {
    mode_t before, after;
  };
  // A mode wider than 0644 is narrowed to 0644, while a narrower one such as 0600 or 0640 is kept.
  for (const Case c : {Case{0666, 0644}, Case{0777, 0644}, Case{0664, 0644}, Case{0600, 0600}, Case{0640, 0640}}) {
    ASSERT_EQ(chmod(MyIni().c_str(), c.before), 0);
    ASSERT_TRUE(WriteMyIni("/data/DB1", 128, 3307));
    struct stat st {};
    ASSERT_EQ(stat(MyIni().c_str(), &st), 0);
    // The mask 07777 also catches setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

TEST(LaidOutMyIni, IsTheTemplateWithCrLfAndTheServerFolder) {
  // The folder holds "&" and the literal "{SERVER_DIR}" to show that it is inserted once and never
  // treated as a placeholder itself.
  const std::string text = LaidOutMyIni("/opt/Kol&var {SERVER_DIR}/DBServer");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "CR LF line ends";
  const auto basedir = text.find("\r\nbasedir=\"/opt/Kol&var {SERVER_DIR}/DBServer/\"\r\n");
  EXPECT_NE(basedir, std::string::npos) << text;
  // 24 is the length of "\r\nbasedir=\"/opt/Kol&var ", i.e. 2 + 9 + 13, which puts the placeholder
  // text inside the written folder.
  EXPECT_EQ(text.find("{SERVER_DIR}"), basedir + 24) << "the folder as it stands, not replaced again";
  EXPECT_EQ(text.find("{SERVER_DIR}", basedir + 25), std::string::npos);
  EXPECT_TRUE(text.ends_with("\r\nplugin-dir=/usr/lib/mysql/plugin\r\n"));
  const platform::TIniFile ini = platform::TIniFile::FromText(text);
  // The layout has a single section, mysqld.
  EXPECT_EQ(ini.ReadSections(), std::vector<AnsiString>{"mysqld"});
  EXPECT_EQ(ini.ReadString("mysqld", "bind-address", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("mysqld", "user", ""), "mysql");
}

TEST_F(WriteMyIniTest, PortZeroIsTheServicePortOfTheSetting) {
  env_.fileSystem = "ext4";
  // With the service port variable set, a port of 0 takes its value instead of 3307.
  const testing_support::ScopedEnvVariable port(platform::kServicePortVariable, "41234");
  WriteMyIni("/data/DB1", 1024, 0);
  EXPECT_EQ(ReadFile(MyIni()), Expected("41234", "/data/DB1/", "zemtar1.dat:1024M", folder_.path()));
  WriteMyIni("/data/DB1", 1024, 3308);
  EXPECT_EQ(ReadFile(MyIni()), Expected("3308", "/data/DB1/", "zemtar1.dat:1024M", folder_.path()))
      << "a port given is written as it is";
}

TEST_F(WriteMyIniTest, ACyrillicProgramFolderIsWrittenAsTheServerReadsIt) {
  // The program folder is named in the file system's own encoding, and the expected text uses that
  // same form.
  const std::string programFolder = folder_ / "Зимтар";  // as the file system names it
  std::filesystem::create_directories(programFolder + "/DBServer");
  WriteFile(programFolder + "/DBServer/my.ini", kInstalled);
  platform::SetProgramFolderOverride(programFolder);
  env_.fileSystem = "ext4";
  // The data folder is passed in code page 1251, as callers hold it, and must come out in the file
  // system's encoding.
  WriteMyIni(platform::FromSysPath(programFolder) + Cp("/Базы/БД1"), 256, 3307);
  // The override is restored before the EXPECT, so a failure cannot leave it pointing at the
  // Cyrillic folder for later tests.
  platform::SetProgramFolderOverride(folder_.path());
  EXPECT_EQ(ReadFile(programFolder + "/DBServer/my.ini"),
            Expected("3307", programFolder + "/Базы/БД1/", "zemtar1.dat:256M", programFolder));
}

TEST_F(WriteMyIniTest, AsksTheVolumeOfTheNearestExistingFolder) {
  TempDir data;
  const std::string cyrillic = data / "Базы";
  std::filesystem::create_directory(cyrillic);
  struct Case {
    AnsiString folder, asked;  // code page 1251
  };
  // A folder that does not exist yet, such as "not/yet", is looked up on its nearest existing
  // ancestor. The path asked about stays in code page 1251.
  const Case cases[] = {
      {data / "not/yet", data.path()},
      {data.path(), data.path()},
      {platform::FromSysPath(cyrillic), platform::FromSysPath(cyrillic)},
      {platform::FromSysPath(cyrillic) + Cp("/БД1"), platform::FromSysPath(cyrillic)},
  };
  for (const Case& c : cases) {
    WriteMyIni(c.folder, 128, 0);
    EXPECT_EQ(env_.askedPath, c.asked) << platform::Cp1251ToUtf8(c.folder);
  }
}

TEST_F(WriteMyIniTest, RefusesFolderNamesThatWouldChangeMyIni) {
  // Every folder here holds a quote, a backslash, a CR, an LF, a tab, DEL or a control character,
  // and each must be refused with my.ini left untouched.
  for (const std::string& folder : std::vector<std::string>{"/data/a\"b", "/data/a\\b", "/data/a\nb", "/data/a\rb",
                                                            "/data/a\tb", "/data/a\x7f", "/data/a\x01"}) {
    EXPECT_FALSE(WriteMyIni(folder, 1024, 3307)) << folder;
    EXPECT_EQ(ReadFile(MyIni()), kInstalled) << "never written";
  }
}

TEST_F(WriteMyIniTest, RefusesAProgramFolderThatWouldChangeMyIni) {
  // The same refusal applies when the quote comes from the program folder that basedir is built
  // from.
  platform::SetProgramFolderOverride(folder_.path() + "/a\"b");
  EXPECT_FALSE(WriteMyIni("/data/DB1", 1024, 3307));
  platform::SetProgramFolderOverride(folder_.path());
}

TEST_F(WriteMyIniTest, AFailedWriteReachesTheCallerAndKeepsTheFile) {
  testing_support::FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "DBServer/my.ini", ENOSPC);
  EXPECT_FALSE(WriteMyIni("/data/DB1", 1024, 3307));
  EXPECT_EQ(ReadFile(MyIni()), kInstalled);
  // Exactly one replace attempt: the keys are written in a single replacement of the whole file.
  EXPECT_EQ(faults.Failures(FileOp::Replace), 1) << "one write for the five keys";
}

TEST_F(WriteMyIniTest, ReplacesMyIniOnceAWhole) {
  testing_support::FaultyFileSystem counting;
  WriteMyIni("/data/DB1", 1024, 3307);
  // Failing from here on only counts the writes of the second call; the first call has already
  // written DB1.
  counting.Fail(FileOp::Replace, "DBServer/my.ini", ENOSPC);  // counts the writes that follow
  EXPECT_FALSE(WriteMyIni("/data/DB2", 1024, 3307));
  EXPECT_EQ(counting.Failures(FileOp::Replace), 1);
  // After the failed second write, the file still holds what the first write left.
  EXPECT_EQ(ReadFile(MyIni()), Expected("3307", "/data/DB1/", "zemtar1.dat:1024M", folder_.path()));
}

TEST(KolvarMisc, IsAllDigits) {
  // The empty string counts as all digits; a sign, a blank or a dot does not.
  for (const char* yes : {"", "0815", "7"}) EXPECT_TRUE(IsAllDigits(yes)) << yes;
  for (const char* no : {"12a", "-5", " 5", "5 ", "1.0", "+1"}) EXPECT_FALSE(IsAllDigits(no)) << no;
}

TEST(KolvarMisc, SlashPath) {
  // Only backslashes are turned into slashes; a path that already uses slashes is returned as it
  // is.
  EXPECT_EQ(SlashPath("\\\\server\\share\\db"), "//server/share/db");
  EXPECT_EQ(SlashPath("/data/db1"), "/data/db1");
}

TEST(KolvarMisc, HasFreeSpaceNeedsMoreWholeMegabytesThanTheSize) {
  VolumeEnv env;
  platform::ScopedEnv scoped(env);
  constexpr std::uint64_t MB = 1 << 20;
  struct Case {
    std::optional<std::uint64_t> freeBytes;
    int sizeMB;
    bool expected;
  };
  // Free space must be more whole megabytes than the size: for 1024 MB, 1025 MB - 1 byte rounds
  // down to 1024 and fails, while 1025 MB passes. 3<<50 bytes is 3221225472 MB, more than
  // 2147483647. An unreadable volume (nullopt) fails.
  for (const Case& c : std::vector<Case>{{1024 * MB, 1024, false},
                                         {1025 * MB - 1, 1024, false},
                                         {1025 * MB, 1024, true},
                                         {5000000 * MB, 2147483647, false},
                                         {std::uint64_t{3} << 50, 2147483647, true},
                                         {std::nullopt, 1, false}}) {
    env.freeBytes = c.freeBytes;
    EXPECT_EQ(HasFreeSpace(c.sizeMB, "/data"), c.expected) << c.sizeMB << " of " << c.freeBytes.value_or(0);
  }
}

TEST(KolvarMisc, TheSpaceNeededCountsTheFilesTheServerMakesBesideTheDataFiles) {
  ProgramFolderFixture folder;
  std::filesystem::create_directories(folder / "DBServer");
  struct Case {
    const char* settings;  // of section mysqld
    int ownMB;             // redo log + temporary tablespace + 1 MB
  };
  // Defaults are 96 MB of redo log and 12 MB of temporary tablespace. 100663296 bytes is 96 MB,
  // 1500K rounds up to 2 MB, the dash spelling of the key is accepted, and an unparsable size
  // falls back to 96.
  for (const Case& c :
       {Case{"", 96 + 12 + 1},  // laid out before the redo log had a size: the server's default
        Case{"innodb_log_file_size=32M\r\n", 32 + 12 + 1}, Case{"innodb-log-file-size=100663296\r\n", 96 + 12 + 1},
        Case{"innodb_log_file_size=1G\r\n", 1024 + 12 + 1},
        Case{"innodb_log_file_size=48m\r\ninnodb_temp_data_file_path=ibtmp1:64M:autoextend\r\n", 48 + 64 + 1},
        Case{"innodb_log_file_size=1500K\r\n", 2 + 12 + 1},  // whole megabytes, rounded up
        Case{"innodb_log_file_size=lots\r\n", 96 + 12 + 1}}) {
    WriteFile(folder / "DBServer/my.ini", std::string("[mysqld]\r\nport=3307\r\n") + c.settings);
    EXPECT_EQ(ServerOwnFilesMB(), c.ownMB) << c.settings;
    EXPECT_EQ(SpaceNeededMB(128), 128 + c.ownMB) << c.settings;
    // SpaceNeededMB stops at the largest int instead of overflowing.
    EXPECT_EQ(SpaceNeededMB(2147483647), 2147483647) << "never past the largest size";
  }
  std::filesystem::remove(folder / "DBServer/my.ini");
  // Without a my.ini, both sizes fall back to their defaults.
  EXPECT_EQ(ServerOwnFilesMB(), 96 + 12 + 1) << "no my.ini: the server's defaults";
}

TEST(KolvarMisc, HasFreeSpaceOnRealFolders) {
  TempDir dir;
  std::filesystem::create_directory(dir / "Базы");
  const AnsiString cyrillic = platform::FromSysPath(dir / "Базы");
  // A size of 0 passes on any existing folder, and fails where the folder is missing.
  EXPECT_TRUE(HasFreeSpace(0, dir.path()));
  EXPECT_TRUE(HasFreeSpace(0, cyrillic));
  EXPECT_FALSE(HasFreeSpace(0, dir / "missing"));
  EXPECT_FALSE(HasFreeSpace(0, cyrillic + Cp("/нет")));
  EXPECT_FALSE(platform::env().FileSystemName(cyrillic).empty());
}

TEST(KolvarMisc, GetFileSize64) {
  TempDir dir;
  WriteFile(dir / "small", "12345");
  WriteFile(dir / "large", "");
  // A 5 GiB sparse file checks that sizes past 32 bits are not truncated.
  ASSERT_EQ(truncate((dir / "large").c_str(), off_t{5} << 30), 0);  // sparse, past 32 bits
  std::filesystem::create_directory(dir / "Базы");
  WriteFile(dir / "Базы/зимтар1.dat", "1234567");
  EXPECT_EQ(GetFileSize64(dir / "small"), 5);
  EXPECT_EQ(GetFileSize64(dir / "large"), std::int64_t{5} << 30);
  EXPECT_EQ(GetFileSize64(platform::FromSysPath(dir / "Базы/зимтар1.dat")), 7) << "named in code page 1251";
  // Both a missing file and a folder report size 0.
  EXPECT_EQ(GetFileSize64(dir / "missing"), 0);
  EXPECT_EQ(GetFileSize64(dir.path()), 0) << "a folder is no file";
}
