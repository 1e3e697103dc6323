#pragma once
// Another writer of Kolvar.ini: what a second list on the same file does
// behind the window's back, and a moment inside one of the window's steps
// at which it does it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "manager/DatabaseList.h"
#include "manager/KolvarIni.h"
#include "tests/support/FaultyFileSystem.h"

namespace testing_support {

// One change of the list by a second DatabaseList on the same file.
struct ListChange {
  const char* what;
  std::function<DatabaseList::Result(DatabaseList&)> apply;
};

// Added, removed and re-activated entries; `activate` names the entry the
// second list marks active.
inline std::vector<ListChange> ListChanges(int activate) {
  return {
      {"another writer added an entry",
       [](DatabaseList& l) {
         return l.Add({"added elsewhere", "Data/Elsewhere", "256"});
       }},
      {"another writer removed the first entry", [](DatabaseList& l) { return l.Remove(0); }},
      {"another writer activated another entry", [activate](DatabaseList& l) { return l.Activate(activate); }},
  };
}

// Applies the change through a list of its own, as a second window would.
inline void ChangeBehindTheWindow(const ListChange& change) {
  DatabaseList other(kolvar_ini::Path());
  ASSERT_EQ(other.Load(), 0);
  ASSERT_TRUE(change.apply(other).Done()) << change.what;
}

// The real file system that runs an action once, just before the first call
// of an operation on a path that ends with a suffix: a change that falls
// inside one of the window's steps.
class FileSystemHook : public FaultyFileSystem {
 public:
  void Before(FileOp op, std::string pathSuffix, std::function<void()> action) {
    op_ = op;
    suffix_ = std::move(pathSuffix);
    action_ = std::move(action);
  }
  bool Ran() const { return ran_; }

  int ReplaceFile(const std::filesystem::path& path, std::string_view contents, mode_t newMode,
                  mode_t widestMode) override {
    Hook(FileOp::Replace, path);
    return FaultyFileSystem::ReplaceFile(path, contents, newMode, widestMode);
  }
  int CopyFile(const std::filesystem::path& from, const std::filesystem::path& to) override {
    Hook(FileOp::Copy, to);
    return FaultyFileSystem::CopyFile(from, to);
  }

 private:
  void Hook(FileOp op, const std::filesystem::path& path) {
    const std::string& p = path.native();
    if (ran_ || !action_ || op != op_ || p.size() < suffix_.size() ||
        p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
      return;
    ran_ = true;
    action_();
  }

  FileOp op_ = FileOp::Replace;
  std::string suffix_;
  std::function<void()> action_;
  bool ran_ = false;
};

}  // namespace testing_support
