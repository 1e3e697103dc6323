// The database list's rules on the largest list the window can make, and its
// refusals; no window is involved.
#include "manager/DatabaseList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <vector>

#include "manager/KolvarIni.h"
#include "tests/manager/ListChanges.h"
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

// A file whose sections do not say one list is read by no step: each reads
// it as unreadable and writes nothing, whatever it would have changed.
TEST(DatabaseList, AListItsSectionsDoNotSayIsNeverWritten) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  const std::string two =
      "[DataBases]\r\nCount=2\r\nActiveDBIndex=1\r\n\r\n[DB1]\r\nName=a\r\nPath=Data/A\r\n\r\n[DB2]\r\n"
      "Name=b\r\nPath=Data/B\r\n";
  const auto edited = [&two](const std::string& from, const std::string& to) {
    std::string text = two;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  for (const std::string& text : {edited("Count=2", "Count=2 ; two"), edited("Count=2\r\n", ""),
                                  edited("Count=2", "Count=\"2 bases\""), two + "\r\n[DB3]\r\nName=c\r\n"}) {
    SCOPED_TRACE(text);
    WriteFile(file, two);
    DatabaseList list = Reloaded();
    WriteFile(file, text);
    FaultyFileSystem faults;
    for (const DatabaseList::Result& r :
         {list.Check(), list.Add({"new", "Data/New", "128"}), list.Activate(0), list.Remove(0), list.Remove(1)}) {
      EXPECT_EQ(r.outcome, DatabaseList::Outcome::Unreadable);
      EXPECT_EQ(r.error, kolvar_ini::kUnclearList);
    }
    EXPECT_EQ(faults.Successes(FileOp::Replace, "/Kolvar.ini"), 0);
    EXPECT_TRUE(ReadFile(file) == text);
    EXPECT_EQ(list.Count(), 2) << "the list keeps what it showed";
    DatabaseList loaded(file);
    EXPECT_EQ(loaded.Load(), kolvar_ini::kUnclearList);
    EXPECT_FALSE(loaded.Add({"new", "Data/New", "128"}).Done());
    EXPECT_TRUE(ReadFile(file) == text);
  }
}

// The list as the load shows the file.
std::vector<DatabaseList::Entry> EntriesOf(const DatabaseList& list) {
  std::vector<DatabaseList::Entry> entries;
  for (int i = 0; i < list.Count(); ++i) entries.push_back(list.At(i));
  return entries;
}

void ExpectListHoldsTheFile(const DatabaseList& list) {
  DatabaseList file = Reloaded();
  ExpectEntries(list, EntriesOf(file));
  EXPECT_EQ(list.ActiveIndex(), file.ActiveIndex());
}

const std::string kThreeEntries =
    "[DataBases]\r\nCount=3\r\nActiveDBIndex=1\r\n\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\nReservedSpace=128\r\n"
    "\r\n[DB2]\r\nName=two\r\nPath=Data/DB2\r\nReservedSpace=256\r\n\r\n[DB3]\r\nName=three\r\nPath=/srv/db3\r\n"
    "ReservedSpace=512\r\n";

// Two lists on one file: whatever the second wrote, an operation of the
// first writes nothing and takes what the file holds; repeated, it keeps the
// second's change.
TEST(DatabaseList, AnOperationOnAListChangedByAnotherWriterWritesNothingAndTakesTheFile) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  struct Operation {
    const char* what;
    std::function<DatabaseList::Result(DatabaseList&)> run;
  };
  const std::vector<Operation> operations = {
      {"check", [](DatabaseList& l) { return l.Check(); }},
      {"can add",
       [](DatabaseList& l) {
         return l.CanAdd({"new", "Data/New", "128"});
       }},
      {"add",
       [](DatabaseList& l) {
         return l.Add({"new", "Data/New", "128"});
       }},
      {"activate", [](DatabaseList& l) { return l.Activate(0); }},
      {"remove", [](DatabaseList& l) { return l.Remove(l.Count() - 1); }},
  };
  struct Change : ListChange {
    bool sameActive;  // the active entry is the one it was
  };
  const std::vector<ListChange> others = ListChanges(2);
  std::vector<Change> changes = {{others[0], true}, {others[1], true}, {others[2], false}};
  changes.push_back({{"the file was edited by hand",
                      [](DatabaseList&) {
                        WriteFile(kolvar_ini::Path(),
                                  ReadFile(kolvar_ini::Path()) + "\r\n; a note\r\n[Other]\r\nName=x\r\n");
                        std::string text = ReadFile(kolvar_ini::Path());
                        text.replace(text.find("Name=two"), 8, "Name=2");  // the active entry
                        WriteFile(kolvar_ini::Path(), text);
                        return DatabaseList::Result{};
                      }},
                     false});
  for (const Change& change : changes) {
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(change.what) + ", then " + operation.what);
      WriteFile(file, kThreeEntries);
      DatabaseList mine = Reloaded();
      ChangeBehindTheWindow(change);
      const std::string changed = ReadFile(file);
      const DatabaseList::Result refused = operation.run(mine);
      EXPECT_EQ(refused.outcome, DatabaseList::Outcome::Changed);
      EXPECT_TRUE(refused.Reloaded());
      EXPECT_EQ(refused.sameActive, change.sameActive);
      EXPECT_TRUE(ReadFile(file) == changed) << "nothing is written";
      ExpectListHoldsTheFile(mine);

      // Repeated, the operation keeps the other writer's change.
      const std::vector<DatabaseList::Entry> theirs = EntriesOf(mine);
      ASSERT_TRUE(operation.run(mine).Done());
      ExpectListHoldsTheFile(mine);
      const std::vector<DatabaseList::Entry> now = EntriesOf(Reloaded());
      const std::size_t kept = std::string(operation.what) == "remove" ? theirs.size() - 1 : theirs.size();
      ASSERT_GE(now.size(), kept);
      for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(now[i].name, theirs[i].name) << i;
    }
  }
}

// What the load shows the same way is no change: other lines, a size held
// as the smallest, and the sizes and names the list itself wrote.
TEST(DatabaseList, AFileThatShowsTheSameListIsNoChange) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  WriteFile(file,
            "; written by hand\r\n[DataBases]\r\nCount=2\r\nActiveDBIndex=7\r\n[DB1]\r\nName=one\r\nPath=Data/DB1\r\n"
            "ReservedSpace=50\r\nNote=kept\r\n[DB2]\r\nName=two\r\nPath=Data/DB2\r\nReservedSpace=many\r\n");
  DatabaseList list = Reloaded();
  EXPECT_EQ(list.ActiveIndex(), -1) << "an index outside the list reads as none";
  std::string text = ReadFile(file);
  text.replace(text.find("ReservedSpace=50"), 16, "ReservedSpace=100");  // shown as 128 too
  text.replace(text.find("many"), 4, "1024");                            // shown as 1024 too
  text += "; another comment\r\n";
  WriteFile(file, text);
  EXPECT_TRUE(list.Check().Done());
  // An imported size below the smallest, kept as it was measured.
  ASSERT_TRUE(list.Add({"imported", "Data/Imported", "32"}).Done());
  EXPECT_EQ(list.At(2).sizeText, "32");
  EXPECT_TRUE(list.Check().Done());
  // The addition wrote the active index the list shows: grown past 7
  // entries, the list still has none active.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(list.Add({"more", "Data/More", "128"}).Done());
  EXPECT_EQ(Reloaded().ActiveIndex(), -1);
  EXPECT_NE(ReadFile(file).find("Note=kept"), std::string::npos);
  EXPECT_TRUE(list.Remove(0).Done());
  EXPECT_TRUE(list.Activate(1).Done());
  EXPECT_TRUE(list.Check().Done());
  EXPECT_EQ(Reloaded().ActiveIndex(), 1);
}

// A list whose load failed writes nothing until a read succeeds, and that
// read takes the file, whatever it holds.
TEST(DatabaseList, AfterAFailedLoadTheFirstReadTakesTheFileAndWritesNothing) {
  ProgramFolderFixture folder;
  const std::string file = kolvar_ini::Path();
  struct Case {
    const char* what;
    std::function<void()> unreadable;  // the file as the load meets it
    int error;
    std::string readable;  // the file once it can be read; "" for none
  };
  const std::vector<Case> cases = {
      {"a FIFO, then the list", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, EINVAL, kThreeEntries},
      {"a FIFO, then no file", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, EINVAL, ""},
      {"an I/O error, then the list", [&] { WriteFile(file, kThreeEntries); }, EIO, kThreeEntries},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    c.unreadable();
    DatabaseList list(file);
    {
      FaultyFileSystem faults;
      if (c.error == EIO) faults.Fail(FileOp::Read, "/Kolvar.ini", EIO);
      EXPECT_EQ(list.Load(), c.error);
    }
    std::filesystem::remove(file);
    if (!c.readable.empty()) WriteFile(file, c.readable);
    const DatabaseList::Result first = list.Add({"new", "Data/New", "128"});
    EXPECT_EQ(first.outcome, DatabaseList::Outcome::ReadAtLast);
    EXPECT_FALSE(first.sameActive);
    if (c.readable.empty()) EXPECT_FALSE(Exists(file));
    else EXPECT_TRUE(ReadFile(file) == c.readable);
    ExpectListHoldsTheFile(list);
    ASSERT_TRUE(list.Add({"new", "Data/New", "128"}).Done());
    DatabaseList after = Reloaded();
    ASSERT_EQ(after.Count(), c.readable.empty() ? 1 : 4) << "nothing lost";
    EXPECT_EQ(after.At(0).name, c.readable.empty() ? "new" : "one");
  }
}

}  // namespace
