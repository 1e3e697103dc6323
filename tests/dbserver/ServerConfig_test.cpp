/*
 * Tests how my.ini is read into a ServerConfig. They cover innodb_data_file_path sizes, relative
 * paths resolved against the data folder or the data home folder, the command-line options that
 * hand those folders to the server, and the files that are refused. Each test writes my.ini into a
 * TempDir and sets its mode to 0644 before reading it, since a world-writable file is refused.
 */
#include "dbserver/ServerConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempDir.h"

using dbserver::ParseDataFilePath;
using dbserver::ReadServerConfig;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ServerConfig, DataFilePathTable) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, std::uint64_t>> files;
  };
  // Suffixes scale by K = 2^10, M = 2^20 and G = 2^30, in either letter case, and a bare number
  // counts bytes, so "2047M" gives 2047 << 20 = 2146435072 bytes. A trailing ":autoextend" leaves
  // the size as given, relative names are joined to "/d", absolute ones are kept, and empty text
  // yields no files.
  const std::vector<Case> cases = {
      {"zemtar1.dat:1024M", {{"/d/zemtar1.dat", 1024ull << 20}}},
      {"zemtar1.dat:2047M;zemtar2.dat:906M", {{"/d/zemtar1.dat", 2047ull << 20}, {"/d/zemtar2.dat", 906ull << 20}}},
      {"ibdata1:12M:autoextend", {{"/d/ibdata1", 12ull << 20}}},
      {"a:2G;b:512K;c:4096", {{"/d/a", 2ull << 30}, {"/d/b", 512ull << 10}, {"/d/c", 4096}}},
      {"/abs/z.dat:1m", {{"/abs/z.dat", 1ull << 20}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto files = ParseDataFilePath(c.text, "/d");
    ASSERT_EQ(files.size(), c.files.size()) << c.text;
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].path, c.files[i].first) << c.text;
      EXPECT_EQ(files[i].bytes, c.files[i].second) << c.text;
    }
  }
}

TEST(ServerConfig, ReadsTheFoldersAndFilesOfMyIni) {
  TempDir dir;
  // The datadir under [client] must be ignored. The quoted values lose their quotes and trailing
  // slash, the data file lands in the home folder rather than the data folder, and the relative
  // pid-file is joined to the data folder.
  WriteFile(dir / "my.ini",
            "# comment\r\n[client]\r\ndatadir=/wrong\r\n[mysqld]\r\ndatadir=\"/data/db1/\"\r\n"
            "innodb-data-home-dir=\"/data/home/\"\r\ninnodb_data_file_path=zemtar1.dat:300M\r\n"
            "pid-file=mysqld.pid\r\n");
  // The mode is set explicitly because the same reader refuses a world-writable file, as the next
  // test shows.
  chmod((dir / "my.ini").c_str(), 0644);
  const auto config = ReadServerConfig(dir / "my.ini");
  EXPECT_EQ(config.dataDir, "/data/db1");
  EXPECT_EQ(config.dataHomeDir, "/data/home");
  ASSERT_EQ(config.dataFiles.size(), 1u);
  EXPECT_EQ(config.dataFiles[0].path, "/data/home/zemtar1.dat");
  EXPECT_EQ(config.pidFile, "/data/db1/mysqld.pid");
}

TEST(ServerConfig, RefusesAWorldWritableOrIncompleteFile) {
  TempDir dir;
  WriteFile(dir / "my.ini", "[mysqld]\r\ndatadir=/data\r\n");
  // The first datadir line is well-formed, so only the 0666 mode can cause this refusal.
  chmod((dir / "my.ini").c_str(), 0666);
  EXPECT_THROW(ReadServerConfig(dir / "my.ini"), dbserver::StartError);
  // This file has no datadir at all, and a missing file is refused in the same way.
  WriteFile(dir / "my.ini", "[mysqld]\r\nport=3307\r\n");
  chmod((dir / "my.ini").c_str(), 0644);
  EXPECT_THROW(ReadServerConfig(dir / "my.ini"), dbserver::StartError);  // no datadir
  EXPECT_THROW(ReadServerConfig(dir / "missing.ini"), dbserver::StartError);
}

TEST(ServerConfig, TemporaryFoldersLieInTheDataFolderUnlessAbsolute) {
  TempDir dir;
  const auto read = [&](const std::string& line) {
    WriteFile(dir / "my.ini", "[mysqld]\r\ndatadir=\"/data/db1/\"\r\n" + line);
    chmod((dir / "my.ini").c_str(), 0644);
    return ReadServerConfig(dir / "my.ini").tempDirs;
  };
  using Dirs = std::vector<std::string>;
  // An empty list, not the data folder, stands for no tmpdir line.
  EXPECT_EQ(read(""), Dirs{}) << "the system's temporary folder";
  EXPECT_EQ(read("tmpdir=.tmp\r\n"), Dirs{"/data/db1/.tmp"});
  EXPECT_EQ(read("tmpdir=\".tmp/\"\r\n"), Dirs{"/data/db1/.tmp"});
  // The value splits at colons. Relative parts are joined to the data folder, trailing slashes are
  // dropped, and the empty part between "::" yields no folder, so three folders come out.
  EXPECT_EQ(read("tmpdir=.tmp:/var/tmp/kolvar/::t2\r\n"), (Dirs{"/data/db1/.tmp", "/var/tmp/kolvar", "/data/db1/t2"}));
}

TEST(ServerConfig, ReadsMyIniAsTheServerDoesAndHandsItEveryFolderOnItsCommandLine) {
  TempDir dir;
  // The datadir appears in both server groups, and the [mariadb] line carries a trailing "#"
  // comment that must not become part of the path. The socket is named only under [client], which
  // the server does not read.
  WriteFile(dir / "my.ini",
            "[mysqld]\r\ndatadir=\"/data/db1/\"\r\nport=3307\r\ntmpdir=.tmp\r\n"
            "[mariadb]\r\ndatadir=/data/db2 # hand-edited\r\ninnodb_data_file_path=zemtar1.dat:300M\r\n"
            "[client]\r\nsocket=/run/mysqld/mysqld.sock\r\n");
  chmod((dir / "my.ini").c_str(), 0644);
  const auto config = ReadServerConfig(dir / "my.ini");
  // The home folder, tmpdir and socket in the expected options all follow from /data/db2, so the
  // later group's datadir must win before the relative names are resolved.
  EXPECT_EQ(config.dataDir, "/data/db2") << "the last value, from any of the server's groups";
  EXPECT_EQ(config.socketPath, "/data/db2/mysqld.sock") << "none named: the installation's own, never the system's";
  // The order of the options is part of what is checked. The port appears nowhere, since only
  // folders and files are handed over.
  const std::vector<std::string> expected = {
      "--datadir=/data/db2",     "--innodb-data-home-dir=/data/db2", "--innodb-data-file-path=zemtar1.dat:300M",
      "--tmpdir=/data/db2/.tmp", "--socket=/data/db2/mysqld.sock",   "--pid-file=" + config.pidFile};
  EXPECT_EQ(dbserver::ServerFolderOptions(config), expected);
  // No pid-file is set, so only its placement under the data folder is fixed, not its name.
  EXPECT_EQ(config.pidFile.rfind("/data/db2/", 0), 0u) << config.pidFile;
}

TEST(ServerConfig, RefusesWhatTheServerWouldReadOtherwiseOrRefuse) {
  TempDir dir;
  // Each text is refused because the server would resolve the path from another folder, or reject
  // the file itself.
  for (const std::string text : {
           "[mysqld]\r\ndatadir=data/db1\r\n",  // the server takes it from its base folder
           "[mysqld]\r\ndatadir=/data/db1\r\ninnodb_data_home_dir=home\r\n",  // and this from the data folder
           "datadir=/data/db1\r\n[mysqld]\r\n",                               // an option before any group
           "[mysqld]\r\ndatadir=/data/db1\r\n[mariadb\r\n",                   // a group without its "]"
       }) {
    WriteFile(dir / "my.ini", text);
    chmod((dir / "my.ini").c_str(), 0644);
    EXPECT_THROW(ReadServerConfig(dir / "my.ini"), dbserver::StartError) << text;
  }
}
