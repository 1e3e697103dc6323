#pragma once

#include <string>

#include "platform/Cp1251.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object ends.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "kolvar-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);  // the bytes, "" when missing
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Copies the program folder that the build laid out (binaries, my.ini,
// template tables, accounts) into `target`: the installation without its
// slow steps.
void CopyBuiltProgramFolder(const std::string& target);

// A program folder of its own for one test: ProgramFolder() answers with it
// while the object lives. With `layOut`, the folder is laid out as the
// installation does (binaries, my.ini, template tables, accounts). The
// folder's name begins with `prefix` (UTF-8, as the file system names it).
class ProgramFolderFixture {
 public:
  explicit ProgramFolderFixture(bool layOut = false, const std::string& prefix = "kolvar-program");
  ~ProgramFolderFixture();

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }

 private:
  TempDir dir_;
};

}  // namespace testing_support
