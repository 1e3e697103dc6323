#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "diagnostics/Fdb_filler_samples.h"
#include "foundation/Zemtar_showdebug.h"
#include "tests/support/TempDir.h"

namespace testing_support {

// The filler's sample store as the unit's start-up builds it, a program
// folder for the log and the accounts, and the current directory put back
// afterwards (a fill changes it).
class FillerTest : public ::testing::Test {
 protected:
  explicit FillerTest(bool layOut = false) : folder(layOut) {
    zemtar_log::ResetFirstCallFlagsForTesting();
    FdbFillerStartup();
    store = FillSamples.get();
  }
  ~FillerTest() override {
    FdbFillerShutdown();
    std::filesystem::current_path(cwd);
  }

  // `size` bytes that differ from sample to sample and cover every byte value.
  static std::string Bytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 256);
    return bytes;
  }

  std::filesystem::path cwd = std::filesystem::current_path();
  ProgramFolderFixture folder;
  TFillSampleStore* store = nullptr;
};

}  // namespace testing_support
