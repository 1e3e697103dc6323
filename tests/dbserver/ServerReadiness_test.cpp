// The server's ready line, told apart from every other line that holds its words.
#include "dbserver/ServerReadiness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

using dbserver::FileShowsReady;
using dbserver::IsReadyLine;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

constexpr const char* kBinary = "/usr/sbin/mariadbd";

}  // namespace

TEST(ServerReadiness, OnlyTheServersOwnLineInItsExactFormCounts) {
  struct Case {
    std::string line;
    bool ready;
  };
  const Case cases[] = {
      {"2026-12-17  2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.", true},
      {"2026-12-17 12:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.", true},
      // The server's lines quote folder names, which may hold the words.
      {"2026-12-17  2:00:31 0 [Note] InnoDB: Setting file '/d/ready for connections/zemtar1.dat' size to 1M", false},
      {"2026-12-17  2:00:32 0 [Note] /d/x: ready for connections.", false},
      {"2026-12-17  2:00:32 0 [Note] mysqld: ready for connections.", false},  // the program's own note
      {"ready for connections", false},
      {"/usr/sbin/mariadbd: ready for connections.", false},
      {"2026-12-17  2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections. ", false},
      {"2026-12-17  2:00:32 1 [Note] /usr/sbin/mariadbd: ready for connections.", false},
      {"2026-12-17  2:00:32 0 [Warning] /usr/sbin/mariadbd: ready for connections.", false},
      {"2026-12-17 2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.", false},
      {"x2026-12-17  2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.", false},
      {"2026-1x-17  2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsReadyLine(c.line, kBinary), c.ready) << c.line;
}

TEST(ServerReadiness, AFileShowsReadyOnlyWithTheLineOnALineOfItsOwn) {
  TempDir dir;
  const std::string ready = "2026-12-17  2:00:32 0 [Note] /usr/sbin/mariadbd: ready for connections.";
  struct Case {
    std::string text;
    bool ready;
  };
  const Case cases[] = {
      {"", false},
      {"a\n" + ready + "\nVersion: '10.11'\n", true},
      {ready, true},  // the last line, without its end
      {"x" + ready + "\n", false},
      {std::string(200000, 'y') + ready + "\n", false},  // the end of a long line
      {std::string(200000, 'y') + "\n" + ready + "\n", true},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "out", c.text);
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(FileShowsReady(fd, "out", kBinary), std::optional<bool>(c.ready)) << c.text.substr(0, 80);
    EXPECT_EQ(FileShowsReady(fd, "missing", kBinary), std::nullopt);
    close(fd);
  }
}
