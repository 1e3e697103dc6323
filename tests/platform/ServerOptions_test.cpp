// The server's options read from an option file as MariaDB's server reads
// them, compared with what MariaDB's own reader (my_print_defaults, which
// reads the server's groups with --mysqld) makes of the same hostile files.
#include "platform/ServerOptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

using platform::ServerOptionFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The options that the server's own reader hands the server for `file`:
// "name=value" pairs (a name alone has no "="), in order; false when it
// refuses the file.
bool ServersReading(const std::string& file, std::vector<std::string>& options) {
  options.clear();
  const std::string command = "my_print_defaults --defaults-file='" + file + "' --mysqld 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  // One option a line, each starting with "--" (a value may hold a line break).
  for (std::size_t start = 0; start + 2 <= out.size();) {
    std::size_t next = out.find("\n--", start);
    if (next == std::string::npos) next = out.size() - 1;  // the last line's break
    options.push_back(out.substr(start + 2, next - start - 2));
    start = next + 1;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The server's value of `name` in those options: the last one; "-" and "_"
// alike and the prefix "loose-" as the server takes them.
std::string LastValue(const std::vector<std::string>& options, std::string name) {
  const auto normal = [](std::string n) {
    std::replace(n.begin(), n.end(), '_', '-');
    return n.rfind("loose-", 0) == 0 ? n.substr(6) : n;
  };
  name = normal(name);
  for (auto it = options.rbegin(); it != options.rend(); ++it) {
    const std::size_t equals = it->find('=');
    if (normal(it->substr(0, equals)) == name) return equals == std::string::npos ? "" : it->substr(equals + 1);
  }
  return "";
}

const char* const kNames[] = {
    "datadir", "innodb_data_home_dir", "innodb-data-file-path", "socket", "pid_file", "tmpdir", "port", "bind-address"};

}  // namespace

TEST(ServerOptions, HostileFilesReadAsTheServerReadsThem) {
  const std::string longFolder(5000, 'a');
  const std::vector<std::string> files = {
      // Every group the server reads; the last value wins, in file order.
      "[mysqld]\ndatadir=/first\n[mariadb]\ndatadir=/second\n",
      "[mariadb]\ndatadir=/second\n[mysqld]\ndatadir=/first\n",
      "[mysqld]\ndatadir=/a\n[server]\nsocket=/s\n[mariadbd]\ntmpdir=/t\n[client-server]\nport=1\n"
      "[galera]\npid-file=/p\n",
      "[mysqld-10.11]\ndatadir=/v1\n[mariadb-10.11]\nsocket=/v2\n[mariadbd-10.11]\ntmpdir=/v3\n",
      "[MYSQLD]\ndatadir=/upper\n[MariaDB]\nsocket=/mixed\n",
      // Groups it does not read.
      "[mysqld]\ndatadir=/a\n[client]\ndatadir=/client\n[mysql]\nsocket=/mysql\n[ mysqld ]\ndatadir=/spaced\n"
      "[mysqld-10]\nport=9\n[embedded]\ntmpdir=/e\n[mysqld-10.11.6]\npid-file=/full\n",
      "[mysqld ]\ndatadir=/trailing-blank\n[mysqld] what follows\nsocket=/after\n",
      // Names: "-" and "_" alike, "loose-", letter case, blanks.
      "[mysqld]\ninnodb-data-home-dir=/h1\ninnodb_data_home_dir=/h2\nloose-datadir=/loose\nloose_socket=/ls\n"
      "DATADIR=/upper\n  port   =   3310  \n\tbind-address\t=\t127.0.0.2\t\n",
      // Comments.
      "[mysqld]\ndatadir=/a # a comment\nsocket=\"/s#1\" # c\ntmpdir='/t#2'\n;datadir=/no\n#socket=/no\n"
      "  # datadir=/no\npid-file=/p;q\nport=1#2\n",
      "[mysqld]\ndatadir=\"/a\\\"#b\" # an escaped quote keeps the quotes open\nsocket='/s' '#x'\n",
      // Quotes.
      "[mysqld]\ndatadir=\"/a b\"\nsocket=\" /s \"\ntmpdir=\"/t\npid-file='/p\"\nport=\"\"\nbind-address=\"\n",
      "[mysqld]\ndatadir=\"/a\" \"b\"\nsocket=''/s''\ntmpdir=\"\"/t\"\"\n",
      // Escapes.
      "[mysqld]\ndatadir=/a\\sb\\tc\\\\d\\\"e\\'f\\bg\\rh\nsocket=/s\\x\\ny\ntmpdir=/t\\\npid-file=\\\\\\\\\n",
      "[mysqld]\ndatadir=\"C:\\new\\table\"\nsocket='\\s'\n",
      // Blanks and line ends.
      "[mysqld]\r\ndatadir=/crlf\r\nsocket = /s \r\n\v[mariadb]\f\r\ntmpdir=\xa0/nbsp\xa0\r\npid-file=\x85/p\x85\r\n",
      // Names without a value, empty values.
      "[mysqld]\ndatadir=/a\ndatadir\nsocket=/s\nsocket=\ntmpdir = \n",
      // A line longer than the server's buffer reads as two.
      "[mysqld]\ndatadir=" + longFolder + "\nsocket=/s\n",
      "[mysqld]\nsocket=/s\ndatadir=/" + std::string(4084, 'b') + "socket=/cut\n",
      // A NUL ends the line for the server.
      std::string("[mysqld]\ndatadir=/a\0/b\nsocket=/s\n", 30),
      // Nothing for the server.
      "",
      "\n\n# only comments\n",
  };
  TempDir dir;
  const std::string file = dir / "my.ini";
  for (const std::string& text : files) {
    WriteFile(file, text);
    chmod(file.c_str(), 0644);
    std::vector<std::string> server;
    ASSERT_TRUE(ServersReading(file, server)) << text;
    EXPECT_EQ(ServerOptionFile(text).fault(), "") << text;
    // Through the INI file object, as the program and the manager read my.ini.
    const platform::TIniFile ini = platform::TIniFile::FromText(text);
    for (const char* name : kNames)
      EXPECT_EQ(platform::ReadServerOption(ini, name), LastValue(server, name)) << name << " in\n" << text;
  }
}

TEST(ServerOptions, AFileTheServerRefusesHasAFault) {
  const std::vector<std::string> files = {
      "datadir=/before-any-group\n[mysqld]\ndatadir=/a\n",
      "[mysqld]\ndatadir=/a\n[mariadb\ndatadir=/b\n",
  };
  TempDir dir;
  const std::string file = dir / "my.ini";
  for (const std::string& text : files) {
    WriteFile(file, text);
    chmod(file.c_str(), 0644);
    std::vector<std::string> server;
    EXPECT_FALSE(ServersReading(file, server)) << text;
    EXPECT_NE(ServerOptionFile(text).fault(), "") << text;
  }
}
