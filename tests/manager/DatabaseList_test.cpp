// The database list's rules on the largest list the window can make, and its
// refusals; no window is involved.
#include "manager/DatabaseList.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "manager/KolvarIni.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

using namespace testing_support;

namespace {

// Entry `i` with the longest name the window takes (code page 1251, a byte a
// character) and the longest folder (ASCII: its file-system form is as long).
DatabaseList::Entry LongestEntry(int i) {
  static const AnsiString archive = Cp("Архив "), ya = Cp("я");
  AnsiString name = archive + std::to_string(i) + " ";
  name.resize(static_cast<std::size_t>(kolvar_ini::kMaxNameLength), ya[0]);
  std::string folder = "/srv/zemtar/" + std::to_string(i) + "/";
  folder.resize(static_cast<std::size_t>(kolvar_ini::kMaxFolderLength), 'x');
  return {name, folder, "2147483647"};
}

// The file the program writes for `count` such entries with `active` active.
std::string ListText(int count, int active) {
  std::string text =
      "[DataBases]\r\nCount=" + std::to_string(count) + "\r\nActiveDBIndex=" + std::to_string(active) + "\r\n";
  for (int i = 0; i < count; ++i) {
    const DatabaseList::Entry e = LongestEntry(i);
    text += "\r\n[DB" + std::to_string(i + 1) + "]\r\nName=" + e.name + "\r\nPath=" + e.path +
            "\r\nReservedSpace=" + e.sizeText + "\r\n";
  }
  return text;
}

void ExpectEntries(const DatabaseList& list, const std::vector<DatabaseList::Entry>& expected) {
  ASSERT_EQ(list.Count(), static_cast<int>(expected.size()));
  int wrong = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const auto& e = expected[static_cast<std::size_t>(i)];
    wrong += list.At(i).name != e.name || list.At(i).path != e.path || list.At(i).sizeText != e.sizeText;
  }
  EXPECT_EQ(wrong, 0) << "entries that differ";
}

DatabaseList Reloaded() {
  DatabaseList list(kolvar_ini::Path());
  EXPECT_EQ(list.Load(), 0);
  return list;
}

TEST(DatabaseList, TheLargestListTheWindowCanMakeLoadsWholeAndKeepsEveryOtherEntry) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  {
    // What the test writes below is what the program writes.
    DatabaseList small(file);
    small.Load();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(small.Add(LongestEntry(i)).Done());
    ASSERT_TRUE(small.Activate(2).Done());
    ASSERT_EQ(ReadFile(file), ListText(3, 2));
  }
  const int most = kolvar_ini::kMaxPlausibleCount;
  WriteFile(file, ListText(most, most - 1));
  const std::uint64_t size = ReadFile(file).size();
  EXPECT_LE(size, kolvar_ini::kLargestListBytes);
  EXPECT_GT(size, 40u << 20) << "far beyond the bound of the other INI files";
  RecordProperty("bytes", static_cast<int>(size));

  std::vector<DatabaseList::Entry> expected;
  for (int i = 0; i < most; ++i) expected.push_back(LongestEntry(i));
  DatabaseList list = Reloaded();
  ExpectEntries(list, expected);
  EXPECT_EQ(list.ActiveIndex(), most - 1);

  // Full: one more is refused, and nothing changes.
  EXPECT_EQ(list.CanAdd(LongestEntry(most)).outcome, DatabaseList::Outcome::Full);
  EXPECT_EQ(list.Add(LongestEntry(most)).outcome, DatabaseList::Outcome::Full);
  EXPECT_EQ(ReadFile(file).size(), size);

  // A removal from the middle, then an addition.
  ASSERT_TRUE(list.Remove(most / 2).Done());
  expected.erase(expected.begin() + most / 2);
  EXPECT_EQ(list.ActiveIndex(), most - 2) << "the active entry keeps its mark";
  DatabaseList afterRemoval = Reloaded();
  ExpectEntries(afterRemoval, expected);
  EXPECT_EQ(afterRemoval.ActiveIndex(), most - 2);

  ASSERT_TRUE(list.Add(LongestEntry(most)).Done());
  expected.push_back(LongestEntry(most));
  DatabaseList afterAddition = Reloaded();
  ExpectEntries(afterAddition, expected);
  EXPECT_EQ(afterAddition.ActiveIndex(), most - 2);
}

// An addition that would take the file past its read bound is refused before
// anything is written: a file the program wrote is always read again.
TEST(DatabaseList, AnAdditionPastTheBoundIsRefused) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  // One entry, and a comment as long as the bound allows beside it.
  std::string text =
      "[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n\r\n[DB1]\r\nName=a\r\nPath=Data/A\r\n"
      "ReservedSpace=128\r\n";
  text += ";" + std::string(kolvar_ini::kMaxFileBytes - text.size() - 3, '#') + "\r\n";
  ASSERT_EQ(text.size(), kolvar_ini::kMaxFileBytes);
  WriteFile(file, text);
  DatabaseList list = Reloaded();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.CanAdd({"b", "Data/B", "128"}).outcome, DatabaseList::Outcome::TooLarge);
  EXPECT_EQ(list.Add({"b", "Data/B", "128"}).outcome, DatabaseList::Outcome::TooLarge);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(ReadFile(file) == text);
  ASSERT_TRUE(list.Remove(0).Done()) << "what makes the file smaller goes on";
}

// A file that exists and cannot be read: the list is empty, and no operation
// writes over the file.
TEST(DatabaseList, AFileThatCannotBeReadIsNeverWritten) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  const std::string text = "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n\r\n[DB1]\r\nName=a\r\nPath=Data/A\r\n";
  for (const int error : {EFBIG, EINVAL, EACCES, EIO}) {
    SCOPED_TRACE(error);
    WriteFile(file, text);
    FaultyFileSystem faults;
    faults.Fail(FileOp::Read, "/Kolvar.ini", error);
    DatabaseList list(file);
    EXPECT_EQ(list.Load(), error);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ActiveIndex(), -1);
    for (const DatabaseList::Result& r :
         {list.CanAdd({"b", "Data/B", "128"}), list.Add({"b", "Data/B", "128"}), list.Activate(-1)}) {
      EXPECT_EQ(r.outcome, DatabaseList::Outcome::Unreadable);
      EXPECT_EQ(r.error, error);
    }
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(faults.Successes(FileOp::Replace, "/Kolvar.ini"), 0);
    EXPECT_TRUE(ReadFile(file) == text);
  }
}

}  // namespace
