#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "diagnostics/Fdebug.h"
#include "foundation/Zemtar_init.h"
#include "platform/vcl/QtText.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// The channel records built as at start-up (from a program folder without
// network files), the option and status globals at their start values, and
// a debug window.
class DebugWindowTest : public ::testing::Test {
 protected:
  DebugWindowTest() {
    OutNums = RecogZoneContinueLines = true;
    AnalisysDebugInfo = CompareResultNum = ImagesRec = SaveToBMP = InvDirection = false;
    ChannelsStarted = RecogDisabled = ClientModeA = ClientModeB = false;
    for (auto& total : PerfTotals) total = 0;
    DebugInfoRow = AllNumsRow = FindRow = 0;
    BlinkFlag = false;
    ZemtarInitStartup();
    window = std::make_unique<TfmDebug>();
  }
  ~DebugWindowTest() override {
    window.reset();
    ZemtarInitShutdown();
  }

  // The cells of a row of a grid, columns 0 to 3.
  static std::vector<AnsiString> RowOf(const vcl::TStringGrid* grid, int row) {
    return {grid->Cells(0, row), grid->Cells(1, row), grid->Cells(2, row), grid->Cells(3, row)};
  }

  ProgramFolderFixture folder;
  std::unique_ptr<TfmDebug> window;
};

}  // namespace testing_support
