// The error log of a real start at which both forms of the log writer
// report: the list's reader through ShowDebug, and the start-up service
// check through the main window's own form. The file starts afresh once, and
// every line of the run stays, each after its own form's header.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/Cp1251.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LogAtStart, KeepsTheLinesOfBothWritersEachAfterItsHeader) {
  ProgramFolderFixture folder(true);
  WriteFile(folder / "zemtar_err.log", "the last run's lines\r\n");
  // The list cannot be read (ShowDebug's ERROR line), and the registry is no
  // folder, so that the service's command line cannot be read (the private
  // form's ERROR line).
  ASSERT_EQ(mkfifo((folder / "Kolvar.ini").c_str(), 0644), 0);
  TempDir elsewhere;
  const std::string registry = elsewhere / "registry-file";
  WriteFile(registry, "x");

  const ProgramRun run = RunProgramUntilShown(folder.path(), 60000, registry);
  ASSERT_TRUE(run.shown) << run.output;
  EXPECT_EQ(run.exitCode, 0);

  const std::string log = ReadFile(folder / "zemtar_err.log");
  const std::string title = Cp("Zemtar log-файл\r\nСоздан: ");
  const std::string channelColumns =
      Cp("\r\n\r\nКанал |Время         |Тип    |Описание\r\n") +
      "------+--------------+-------+-------------------------------------------------\r\n";
  const std::string privateColumns = Cp("\r\n\r\nВремя         |Тип    |Описание\r\n") +
                                     "--------------+-------+-------------------------------------------------\r\n";
  const std::string listLine = "| ERROR |\"" + folder / "Kolvar.ini" + "\" cannot be read (";
  const std::string serviceLine = "| ERROR |in TfmMain::TfmMain() while getting current DB service bin-path.\r\n";

  EXPECT_EQ(log.rfind(title, 0), 0u) << "started afresh at the run's first line:\n" << log;
  EXPECT_EQ(Count(log, "the last run's lines"), 0) << log;
  EXPECT_EQ(Count(log, title), 2) << "one header of each form:\n" << log;
  EXPECT_EQ(Count(log, channelColumns), 1) << log;
  EXPECT_EQ(Count(log, privateColumns), 1) << log;
  EXPECT_EQ(Count(log, listLine), 1) << log;
  EXPECT_EQ(Count(log, serviceLine), 1) << log;
  // In the order of the start: the list is read before the service check.
  const std::size_t channelHeader = log.find(channelColumns), list = log.find(listLine),
                    privateHeader = log.find(privateColumns), service = log.find(serviceLine);
  EXPECT_LT(channelHeader, list) << log;
  EXPECT_LT(list, privateHeader) << log;
  EXPECT_LT(privateHeader, service) << log;
}

}  // namespace
