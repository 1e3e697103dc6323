/*
 * Makes unique folders with mkdtemp under TMPDIR, or /tmp when it is unset or empty, and removes
 * them recursively when they end; ProgramFolderFixture points the program folder override at its
 * own folder and clears it afterwards.
 */
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "platform/ProgramFolder.h"

namespace testing_support {

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // With prefix kolvar-test and no TMPDIR: /tmp/kolvar-test-XXXXXX, whose six X's mkdtemp replaces
  // in place.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure instead of throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();  // whole buffers: the lists of some tests are tens of megabytes
  return std::move(bytes).str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

ProgramFolderFixture::ProgramFolderFixture(bool layOut, const std::string& prefix) : dir_(prefix) {
  if (layOut) CopyBuiltProgramFolder(dir_.path());
  platform::SetProgramFolderOverride(dir_.path());
}

// Clears the override rather than restoring any earlier one.
ProgramFolderFixture::~ProgramFolderFixture() { platform::SetProgramFolderOverride(std::nullopt); }

}  // namespace testing_support
