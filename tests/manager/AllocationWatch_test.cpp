#include "manager/AllocationWatch.h"

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

TEST(ScanErrLog, FollowsTheFirstProgressLineAndTheReadyLine) {
  struct Case {
    const char* what;
    const char* log;
    bool running;
    int progress;
  };
  const Case cases[] = {
      {"nothing yet", "", true, 0},
      {"server lines only", "2026-12-16 InnoDB: Initializing\n", true, 0},
      {"progress, not ready", "x\nInnoDB: Progress in MB: 100 200 300\n", true, 300},
      {"progress then ready",
       "InnoDB: Progress in MB: 1000\r\n2026 [Note] /usr/sbin/mariadbd: ready for connections.\r\n", false, 1000},
      {"ready before any progress line keeps waiting",
       "mariadbd: ready for connections.\nInnoDB: Progress in MB: 256\n", true, 256},
      {"progress line ending in a blank", "InnoDB: Progress in MB: 100 \nready for connections\n", false, 0},
      {"last token not a number", "InnoDB: Progress in MB: 100 200MB\nready for connections\n", false, 0},
      {"only the first progress line counts",
       "InnoDB: Progress in MB: 2047\nInnoDB: Progress in MB: 4095\nready for connections\n", false, 2047},
      {"prefix must begin the line", " InnoDB: Progress in MB: 5\nready for connections\n", true, 0},
      {"no line end at the end", "InnoDB: Progress in MB: 64", true, 64},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string log = dir / "host.err";
    WriteFile(log, c.log);
    std::int32_t progress = -1;
    EXPECT_EQ(ScanErrLog(log, progress), c.running) << c.what;
    EXPECT_EQ(progress, c.progress) << c.what;
  }
}

TEST(ScanErrLog, AMissingLogEndsTheScanAndLeavesTheFigure) {
  TempDir dir;
  std::int32_t progress = 77;
  EXPECT_FALSE(ScanErrLog(dir / "none.err", progress));
  EXPECT_EQ(progress, 77);
}

TEST(ScanErrLog, ReadsALongLineInPiecesOf4095Characters) {
  TempDir dir;
  const std::string log = dir / "host.err";
  // The piece after the first 4095 characters begins with the prefix: it
  // counts as a line of its own.
  WriteFile(log, std::string(4095, 'x') + "InnoDB: Progress in MB: 42\nready for connections\n");
  std::int32_t progress = 0;
  EXPECT_FALSE(ScanErrLog(log, progress));
  EXPECT_EQ(progress, 42);
}

TEST(AllocationWatch, GaugeDataFilesAndLogLookup) {
  EXPECT_EQ(GaugePosition(0, 1024, 492), 0);
  EXPECT_EQ(GaugePosition(512, 1024, 492), 246);
  EXPECT_EQ(GaugePosition(1, 984, 492), 1);  // 0.5 rounds up
  EXPECT_EQ(GaugePosition(1024, 1024, 492), 492);
  EXPECT_EQ(GaugePosition(10, 0, 492), 492);  // no size: nothing to divide by
  EXPECT_EQ(AllocationTimeLimitMs(1024), 30000 + 20000);

  TempDir dir;
  WriteFile(dir / "zemtar1.dat", std::string(3000, 'a'));
  WriteFile(dir / "zemtar2.dat", std::string(500, 'a'));
  WriteFile(dir / "zemtar4.dat", std::string(9999, 'a'));  // after a gap: not counted
  EXPECT_EQ(DataFilesSize(dir.path()), 3500);
  EXPECT_EQ(FindErrLog(dir.path()), "");
  WriteFile(dir / "myhost.err", "");
  EXPECT_EQ(FindErrLog(dir.path()), dir / "myhost.err");
}

}  // namespace
