// The server's ready line, told apart from every other line that holds its words.
#include "dbserver/ServerReadiness.h"

#include <gtest/gtest.h>

#include <string>

using dbserver::IsReadyLine;

namespace {

// IsReadyLine is handed this path and the line must name exactly it before the colon: "/d/x" and
// "mysqld", the program's own note, are both refused.
constexpr const char* kBinary = "/usr/sbin/mariadbd";

}  // namespace

TEST(ServerReadiness, OnlyTheServersOwnLineInItsExactFormCounts) {
  struct Case {
    std::string line;
    bool ready;
  };
  // Only the time may differ: a one-digit hour padded to two places with a blank and a two-digit
  // hour both pass. Every other case breaks the form by one token: a single blank before the hour,
  // a trailing blank, thread 1 instead of 0, [Warning] instead of [Note], a leading character, or
  // a non-digit in the month.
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
  // The line is streamed on failure, so the failing case can be read off the output.
  for (const Case& c : cases) EXPECT_EQ(IsReadyLine(c.line, kBinary), c.ready) << c.line;
}
