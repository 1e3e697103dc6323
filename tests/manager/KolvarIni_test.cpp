/*
 * Tests how Kolvar.ini is read and written through DatabaseList and the kolvar_ini functions.
 * Golden texts are compared byte for byte after Activate and Remove, and a four-entry list shows
 * that sections are renumbered after a removal from the middle. A table of start states pins down
 * what Read makes of missing, empty, partial and ambiguous files. KeepsEverySection is checked
 * against replacement texts that keep or lose a section. Each case works in a fresh TempDir, so no
 * file carries over from one case to the next.
 */
#include "manager/KolvarIni.h"

#include <gtest/gtest.h>

#include "manager/DatabaseList.h"
#include "tests/support/TempDir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The build must define GOLDEN_DIR; the file name is joined to it with one slash.
std::string Golden(const std::string& name) { return ReadFile(std::string(GOLDEN_DIR) + "/" + name); }

TEST(KolvarIni, ActivationAndRemovalWriteTheGoldenFiles) {
  TempDir dir;
  const std::string ini = dir / "Kolvar.ini";
  // Starts from the golden text kolvar-create-2.ini rather than from no file, so Load must parse
  // an existing list and return 0.
  WriteFile(ini, Golden("kolvar-create-2.ini"));
  DatabaseList list(ini);
  ASSERT_EQ(list.Load(), 0);

  // The whole file is compared after each step, so key order and CR LF line ends are part of what
  // is checked.
  ASSERT_TRUE(list.Activate(1).Done());
  EXPECT_EQ(ReadFile(ini), Golden("kolvar-activate.ini"));

  // Removing entry 0, before the active one: the active index follows its entry.
  ASSERT_TRUE(list.Remove(0).Done());
  EXPECT_EQ(ReadFile(ini), Golden("kolvar-remove-first.ini"));

  // After the first removal the remaining entry sits at index 0, so Remove(0) again removes the
  // last entry.
  ASSERT_TRUE(list.Remove(0).Done());
  EXPECT_EQ(ReadFile(ini), Golden("kolvar-remove-last.ini"));
}

TEST(KolvarIni, RemovingFromTheMiddleRenumbersTheSectionsDensely) {
  TempDir dir;
  const std::string ini = dir / "Kolvar.ini";
  // No file is written here: Load on a missing file still returns 0, just as the "missing file"
  // start state reads as count 0.
  DatabaseList list(ini);
  ASSERT_EQ(list.Load(), 0);
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    ASSERT_TRUE(list.Add({"db" + n, "Data/DB" + n, "128"}).Done());
  }
  // Removes db2, so db3 and db4 must move down to [DB2] and [DB3].
  ASSERT_TRUE(list.Remove(1).Done());
  const kolvar_ini::Contents c = kolvar_ini::Read(ini);
  ASSERT_EQ(c.count, 3);
  EXPECT_EQ(c.entries[0].name, "db1");
  EXPECT_EQ(c.entries[1].name, "db3");
  EXPECT_EQ(c.entries[2].path, "Data/DB4");
  // A stale [DB4] left behind would be a section past Count, which a later Read reports as
  // kUnclearList.
  EXPECT_EQ(ReadFile(ini).find("[DB4]"), std::string::npos);
}

// One row of the start-state table; readError defaults to 0, the value expected for every readable
// file.
struct StartState {
  const char* what;
  const char* file;  // nullptr: no file
  int count;
  int active;
  std::vector<kolvar_ini::Entry> entries;
  int readError = 0;
};

// Worked cases: Count=3 with [DB2] missing keeps three entries, and the absent one gets empty name
// and path and the default reserve of 1024. A ReservedSpace of "x" also gives 1024. An active
// index of 1 with one entry, or -7, reads as -1. A Count of 2000000000 is cut to the two sections
// present. [DB02], [DB+3], [DB0] and [DBx] are skipped, and keys match in any case, with quotes
// stripped.
TEST(KolvarIni, ReadsEveryStartState) {
  const std::vector<StartState> states = {
      {"missing file", nullptr, 0, -1, {}},
      {"empty file", "", 0, -1, {}},
      {"Count 3 with DB2 missing",
       "[DataBases]\r\nCount=3\r\nActiveDBIndex=2\r\n[DB1]\r\nName=a\r\nPath=A\r\nReservedSpace=200\r\n"
       "[DB3]\r\nName=c\r\nPath=/c\r\nReservedSpace=x\r\n",
       3,
       2,
       {{"a", "A", 200}, {"", "", 1024}, {"c", "/c", 1024}}},
      {"negative Count and no entries", "[DataBases]\r\nCount=-2\r\nActiveDBIndex=0\r\n", 0, -1, {}},
      {"no Count and no entries", "[DataBases]\r\nActiveDBIndex=-1\r\n", 0, -1, {}},
      // The sections do not say one list: none is guessed at, and the file
      // reads as unreadable, so that no write drops a section of it.
      {"negative Count",
       "[DataBases]\r\nCount=-2\r\nActiveDBIndex=0\r\n[DB1]\r\nName=a\r\n",
       0,
       -1,
       {},
       kolvar_ini::kUnclearList},
      {"Count not a number", "[DataBases]\r\nCount=two\r\n[DB1]\r\nName=a\r\n", 0, -1, {}, kolvar_ini::kUnclearList},
      {"Count with a comment",
       "[DataBases]\r\nCount=1 ; one base\r\nActiveDBIndex=0\r\n[DB1]\r\nName=a\r\n",
       0,
       -1,
       {},
       kolvar_ini::kUnclearList},
      {"no Count", "[DataBases]\r\nActiveDBIndex=0\r\n[DB1]\r\nName=a\r\n", 0, -1, {}, kolvar_ini::kUnclearList},
      {"a section past Count",
       "[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=a\r\n[db2]\r\nName=b\r\n",
       0,
       -1,
       {},
       kolvar_ini::kUnclearList},
      {"sections the program never names",
       "[DataBases]\r\nCount=1\r\n[DB1]\r\nName=a\r\n[DB02]\r\n[DB+3]\r\n[DB0]\r\n[DBx]\r\n",
       1,
       -1,
       {{"a", "", 1024}}},
      {"a UTF-8 byte-order mark",
       "\xEF\xBB\xBF[DataBases]\r\nCount=1\r\nActiveDBIndex=0\r\n[DB1]\r\nName=a\r\n",
       1,
       0,
       {{"a", "", 1024}}},
      {"absurd Count",
       "[DataBases]\r\nCount=2000000000\r\nActiveDBIndex=1\r\n[DB1]\r\nName=a\r\n[DB2]\r\nName=b\r\n",
       2,
       1,
       {{"a", "", 1024}, {"b", "", 1024}}},
      {"active index past the list",
       "[DataBases]\r\nCount=1\r\nActiveDBIndex=1\r\n[DB1]\r\nName=a\r\n",
       1,
       -1,
       {{"a", "", 1024}}},
      {"active index below -1",
       "[DataBases]\r\nCount=1\r\nActiveDBIndex=-7\r\n[DB1]\r\nName=a\r\n",
       1,
       -1,
       {{"a", "", 1024}}},
      {"quoted and lower-case",
       "[databases]\r\ncount = 1\r\n[db1]\r\nname=\"x y\"\r\nreservedspace=50\r\n",
       1,
       -1,
       {{"x y", "", 50}}},
  };
  for (const auto& s : states) {
    TempDir dir;
    const std::string ini = dir / "Kolvar.ini";
    if (s.file) WriteFile(ini, s.file);
    const kolvar_ini::Contents c = kolvar_ini::Read(ini);
    // A missing file must report ENOENT, whatever readError the row holds.
    EXPECT_EQ(c.readError, s.file ? s.readError : ENOENT) << s.what;
    EXPECT_EQ(c.count, s.count) << s.what;
    EXPECT_EQ(c.activeIndex, s.active) << s.what;
    // ASSERT rather than EXPECT, so the loop below never indexes past c.entries.
    ASSERT_EQ(c.entries.size(), s.entries.size()) << s.what;
    for (std::size_t i = 0; i < s.entries.size(); ++i) {
      EXPECT_EQ(c.entries[i].name, s.entries[i].name) << s.what << " #" << i;
      EXPECT_EQ(c.entries[i].path, s.entries[i].path) << s.what << " #" << i;
      EXPECT_EQ(c.entries[i].reservedSpace, s.entries[i].reservedSpace) << s.what << " #" << i;
    }
  }
}

// The last guard of every write: the new text keeps each entry section of
// the file it replaces, at its number or, after a removal, one lower.
TEST(KolvarIni, AWriteKeepsEveryEntrySectionOfTheFileItReplaces) {
  // The file being replaced: three entries, each with a Name and a Path.
  const std::string three =
      "[DataBases]\r\nCount=3\r\n[DB1]\r\nName=a\r\nPath=A\r\n[DB2]\r\nName=b\r\nPath=B\r\n"
      "[DB3]\r\nName=c\r\nPath=C\r\n";
  const struct {
    const char* what;
    std::string next;
    // Index of the removed entry, or -1 when none was removed; after a removal, the sections above
    // it must appear one number lower.
    int removed;
    bool keeps;
  } cases[] = {
      {"an entry added", three + "[DB4]\r\nName=d\r\n", -1, true},
      {"the same list", three, -1, true},
      {"the first removed", "[DB1]\r\nName=b\r\nPath=B\r\n[DB2]\r\nName=c\r\nPath=C\r\n", 0, true},
      {"the last removed", "[DB1]\r\nName=a\r\nPath=A\r\n[DB2]\r\nName=b\r\nPath=B\r\n", 2, true},
      {"a section lost", "[DB1]\r\nName=a\r\nPath=A\r\n[DB3]\r\nName=c\r\nPath=C\r\n", -1, false},
      {"a section written over",
       "[DataBases]\r\nCount=1\r\n[DB1]\r\nName=new\r\nPath=N\r\n"
       "[DB2]\r\nName=b\r\nPath=B\r\n[DB3]\r\nName=c\r\nPath=C\r\n",
       -1, false},
      {"another entry dropped by a removal", "[DB1]\r\nName=a\r\nPath=A\r\n[DB2]\r\nName=b\r\nPath=B\r\n", 0, false},
      {"a folder changed",
       "[DB1]\r\nName=a\r\nPath=A\r\n[DB2]\r\nName=b\r\nPath=X\r\n[DB3]\r\nName=c\r\n"
       "Path=C\r\n",
       -1, false},
  };
  // Parsed once and compared against each case. "another entry dropped by a removal" fails because
  // removing index 0 must leave b and c at DB1 and DB2, not a and b.
  const platform::TIniFile replaced = platform::TIniFile::FromText(three);
  for (const auto& c : cases)
    EXPECT_EQ(kolvar_ini::KeepsEverySection(replaced, platform::TIniFile::FromText(c.next), c.removed), c.keeps)
        << c.what;
}

}  // namespace
