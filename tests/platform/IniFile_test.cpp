/*
 * Tests the INI file object. Reads find sections and keys in any letter case, trim values and
 * strip one matching pair of quotes. Writes stay in memory until UpdateFile, which replaces the
 * file whole with CRLF lines and keeps untouched lines and the file's mode. A value is quoted only
 * when it would not read back otherwise, and a value that no line can hold is refused. A file that
 * failed to load for any reason but being missing is never written over, and each failed write
 * raises EIniFileException carrying an errno.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "platform/Exception.h"
#include "platform/SysPath.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"

using platform::TIniFile;
using testing_support::FileOp;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Depends on dir, which is declared first and so is built first.
  std::string path = dir / "test.ini";
};

TEST_F(IniFileTest, WritesIntoAMissingFileWithCrLf) {
  TIniFile ini(path);
  ini.WriteInteger("DataBases", "Count", 1);
  ini.WriteString("DB1", "Name", "First");
  EXPECT_FALSE(testing_support::Exists(path)) << "nothing is written before UpdateFile";
  ini.UpdateFile();
  // Sections are parted by one blank line, and every line, the last included, ends in CRLF.
  EXPECT_EQ(ReadFile(path), "[DataBases]\r\nCount=1\r\n\r\n[DB1]\r\nName=First\r\n");
}

TEST_F(IniFileTest, ChangesAValueInPlaceAndKeepsEveryOtherLine) {
  WriteFile(path,
            "; a comment\r\n[mysqld]\r\n# keep me\r\nport = 3306\r\nkey_buffer=16M\r\n\r\n[client]\r\nport=3306\r\n");
  TIniFile ini(path);
  ini.WriteString("mysqld", "port", "3307");
  ini.UpdateFile();
  // Only the changed line is rewritten, losing the blanks around '=' ("port = 3306" becomes
  // "port=3307"); comments, other keys and the other section stay byte for byte.
  EXPECT_EQ(ReadFile(path),
            "; a comment\r\n[mysqld]\r\n# keep me\r\nport=3307\r\nkey_buffer=16M\r\n\r\n[client]\r\nport=3306\r\n");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheLastLineOfItsSectionAndNewSectionToTheEnd) {
  WriteFile(path, "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
  TIniFile ini(path);
  ini.WriteString("A", "z", "3");  // section names match in any letter case
  ini.WriteString("c", "w", "4");
  ini.UpdateFile();
  // The new key z goes after x=1 and before the blank line that parts [a] from [b]; the new
  // section [c] is added at the end after a blank line.
  EXPECT_EQ(ReadFile(path), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n\r\n[c]\r\nw=4\r\n");
}

TEST_F(IniFileTest, ErasedSectionIsGoneWithItsLines) {
  WriteFile(path, "[DB1]\r\nName=a\r\n\r\n[DB2]\r\nName=b\r\n\r\n[DB3]\r\nName=c\r\n");
  TIniFile ini(path);
  ini.EraseSection("db2");
  ini.UpdateFile();
  // The erased section takes its trailing blank line with it, so no two blank lines are left
  // together.
  EXPECT_EQ(ReadFile(path), "[DB1]\r\nName=a\r\n\r\n[DB3]\r\nName=c\r\n");
  EXPECT_FALSE(ini.SectionExists("DB2"));
  ini.EraseSection("DB9");  // erasing a missing section changes nothing
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[DB1]\r\nName=a\r\n\r\n[DB3]\r\nName=c\r\n");
}

TEST_F(IniFileTest, ReadsTrimmedValuesWithOnePairOfQuotesStripped) {
  WriteFile(path,
            "[S]\r\nplain =  text with blanks  \r\ndq=\"quoted\"\r\nsq='single'\r\ntwice=\"\"inner\"\"\r\n"
            "half=\"open\r\nmixed=\"a'\r\nEmpty=\r\n");
  const TIniFile ini(path);
  struct Case {
    const char* key;
    const char* expected;
  };
  // One pair of quotes is stripped only when both ends carry the same quote: "twice" keeps its
  // inner pair, while "half" and "mixed" keep their quotes because an end lacks its match. "EMPTY"
  // finds Empty, a present empty value reads "" rather than the default, and only a missing key
  // gives the default.
  for (const Case& c :
       {Case{"plain", "text with blanks"}, Case{"dq", "quoted"}, Case{"sq", "single"}, Case{"twice", "\"inner\""},
        Case{"half", "\"open"}, Case{"mixed", "\"a'"}, Case{"EMPTY", ""}, Case{"missing", "default"}})
    EXPECT_EQ(ini.ReadString("s", c.key, "default"), c.expected) << c.key;
}

// Writes every value under a key of its own, in a new file and over the keys
// of an existing one, and reads each back through a fresh object.
void ExpectReadBackAsWritten(const std::string& path, const std::vector<std::string>& values) {
  const auto key = [](std::size_t i) { return "k" + std::to_string(i); };
  // The first pass removes the file so that every key is new. The second writes over the keys the
  // first pass left, so each value replaces a line that already exists.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over existing keys" : "in a new file");
    if (!existing) std::filesystem::remove(path);
    TIniFile ini(path);
    for (std::size_t i = 0; i < values.size(); ++i) ini.WriteString("S", key(i), values[i]);
    ini.WriteString("S", "after", "last");
    ini.UpdateFile();
    const TIniFile read(path);
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(read.ReadString("S", key(i), "<missing>"), values[i]) << "value [" << values[i] << "]";
    // "after" is written last, so if a value broke its line, this key or the section's count would
    // be off. The count of values plus one shows that no value split into extra keys.
    EXPECT_EQ(read.ReadString("S", "after", ""), "last") << "no value ran into the next line";
    EXPECT_EQ(read.ReadSection("S").size(), values.size() + 1);
  }
}

TEST_F(IniFileTest, HostileValuesReadBackAsWritten) {
  ExpectReadBackAsWritten(path, {"'q'",
                                 " q ",
                                 "\"q\"",
                                 "\"",
                                 "\"\"",
                                 "\"\"\"",
                                 "'",
                                 "''",
                                 "'a\"",
                                 "\"a'",
                                 "a\"",
                                 "\"a",
                                 "'a",
                                 "a'",
                                 " ",
                                 "   ",
                                 "\t",
                                 " \t ",
                                 "\v",
                                 "a\f",
                                 " 'q' ",
                                 "\" q \"",
                                 "a\"b",
                                 "a'b'c",
                                 "=",
                                 "a=b",
                                 "==",
                                 " = ",
                                 ";comment",
                                 "#x",
                                 "[S]",
                                 "[x",
                                 "\\",
                                 "\"\\\"",
                                 Cp(" Базы/БД 1 "),
                                 Cp("'Архив'"),
                                 "\x01",
                                 "\x7f",
                                 "\xff",
                                 std::string(4096, ' '),
                                 "\"" + std::string(300, 'x') + "'",
                                 ""});
}

// Every value of up to four bytes over the bytes that matter to a reader of
// the format, and longer ones drawn from them with a fixed seed.
TEST_F(IniFileTest, GeneratedValuesReadBackAsWritten) {
  // Eleven bytes: blank, tab, both quotes, '=', ';', both brackets, a letter, a byte above 0x7F
  // and a vertical tab.
  const std::string alphabet = std::string(" \t\"'=;[]a") + '\xdf' + '\v';
  std::vector<std::string> values{""};
  // Each round appends every alphabet byte to each value of the last length, which lies in [from,
  // to). That gives 11 + 121 + 1331 + 14641 values, 16105 with the empty one.
  for (std::size_t from = 0, length = 1; length <= 4; ++length) {
    const std::size_t to = values.size();
    for (std::size_t i = from; i < to; ++i)
      for (const char c : alphabet) values.push_back(values[i] + c);
    from = to;
  }
  // The fixed seed gives the same 2000 values of 5 to 40 bytes on every run.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(5, 40);
  for (int n = 0; n < 2000; ++n) {
    std::string value(length(random), ' ');
    for (char& c : value) c = alphabet[pick(random)];
    values.push_back(value);
  }
  ExpectReadBackAsWritten(path, values);
}

// A value that reads back as it stands is written as it stands, so files
// holding only such values never change; the others get one pair of double
// quotes, which the readers of the format strip.
TEST_F(IniFileTest, OnlyValuesThatWouldNotReadBackAreQuoted) {
  struct Case {
    std::string value, stored;
  };
  // For example, "\"/data/\"" is stored with an extra pair of quotes, and the reader strips that
  // outer pair to give the value back. "a\"b" and "it's" stay bare because they read back
  // unchanged, while " q " is quoted because trimming would drop its blanks.
  const std::vector<Case> cases = {
      {"Data/DB1", "Data/DB1"},
      {Cp("БД Zemtar №1"), Cp("БД Zemtar №1")},
      {"a b", "a b"},
      {"a\"b", "a\"b"},
      {"it's", "it's"},
      {"x=y", "x=y"},
      {"", ""},
      {"\"/data/\"", "\"\"/data/\"\""},
      {"'q'", "\"'q'\""},
      {" q ", "\" q \""},
      {"q ", "\"q \""},
      {"\tq", "\"\tq\""},
      {"'a\"", "\"'a\"\""},
      {"\"", "\"\"\""},
      {"a'", "\"a'\""},
  };
  TIniFile ini(path);
  for (const Case& c : cases) {
    ini.WriteString("S", "k", c.value);
    // Text() gives what UpdateFile would write. Each write replaces k, so the text always holds
    // one line.
    EXPECT_EQ(ini.Text(), "[S]\r\nk=" + c.stored + "\r\n");
  }
  // WriteQuotedString quotes even a value that would read back bare.
  ini.WriteQuotedString("S", "k", "/data/DB1/");
  EXPECT_EQ(ini.Text(), "[S]\r\nk=\"/data/DB1/\"\r\n") << "quoted for a reader that wants the quotes";
  ini.UpdateFile();
  EXPECT_EQ(TIniFile(path).ReadString("S", "k", ""), "/data/DB1/");
}

// No line can hold a line break, and the readers of the format end a value at
// a NUL: such a value is not taken, and the object then writes nothing, so
// that the file never lacks it unnoticed.
TEST_F(IniFileTest, AValueALineCannotHoldIsRefusedAndNothingIsWritten) {
  const std::string before = "[S]\r\nName=old\r\n";
  // Each value holds a CR, an LF or a NUL.
  for (const std::string& value : {std::string("a\nPath=/etc"), std::string("a\r"), std::string("\n"),
                                   std::string("a\r\nb"), std::string("a\0b", 3)}) {
    for (const bool quoted : {false, true}) {
      WriteFile(path, before);
      TIniFile ini(path);
      if (quoted) ini.WriteQuotedString("S", "Name", value);
      else ini.WriteString("S", "Name", value);
      ini.WriteString("New", "Name", value);
      ini.WriteString("S", "Path", "taken");
      EXPECT_EQ(ini.ReadString("S", "Name", ""), "old") << "not taken";
      EXPECT_FALSE(ini.SectionExists("New"));
      // The refused writes leave the old Name and never create [New], yet the valid write of Path
      // after them is taken.
      EXPECT_EQ(ini.Text(), "[S]\r\nName=old\r\nPath=taken\r\n");
      try {
        ini.UpdateFile();
        ADD_FAILURE() << "written";
      } catch (const platform::EIniFileException& e) {
        // EILSEQ marks a refused value, and Unread is false because the file itself was read; the
        // file on disk keeps its old bytes.
        EXPECT_EQ(e.Error(), EILSEQ);
        EXPECT_FALSE(e.Unread());
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
      }
      EXPECT_EQ(ReadFile(path), before);
    }
  }
}

TEST_F(IniFileTest, IntegersReadTheirDefaultWhenNotAWholeThirtyTwoBitNumber) {
  WriteFile(path,
            "[S]\r\na=42\r\nb=-7\r\nc=+5\r\nd=12a\r\ne=\r\nf=2147483647\r\ng=2147483648\r\nh=-2147483648\r\n"
            "i= 15 \r\nj=1.5\r\n");
  const TIniFile ini(path);
  struct Case {
    const char* key;
    int expected;
  };
  // Whole signed 32-bit numbers are taken with an optional sign, and " 15 " reads 15. A letter, an
  // empty value, a fraction, 2147483648 or a missing key each give the default, and so does a
  // missing file.
  for (const Case& c : {Case{"a", 42}, Case{"b", -7}, Case{"c", 5}, Case{"d", 99}, Case{"e", 99}, Case{"f", 2147483647},
                        Case{"g", 99}, Case{"h", -2147483647 - 1}, Case{"i", 15}, Case{"j", 99}, Case{"none", 99}})
    EXPECT_EQ(ini.ReadInteger("S", c.key, 99), c.expected) << c.key;
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadInteger("S", "a", -1), -1);
}

TEST_F(IniFileTest, KeepsCodePage1251BytesAsTheyAre) {
  const AnsiString name = Cp("БД Zemtar №1");
  ASSERT_EQ(name.size(), 12u);  // one byte a character, "№" is 0xB9
  TIniFile ini(path);
  ini.WriteString(Cp("Раздел"), "Name", name);
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[" + Cp("Раздел") + "]\r\nName=" + name + "\r\n");
  // Section and key names also match in any letter case for Cyrillic letters.
  EXPECT_EQ(TIniFile(path).ReadString(Cp("РАЗДЕЛ"), "name", ""), name);
}

TEST_F(IniFileTest, AFailedWriteRaisesAndLeavesTheFileWhole) {
  WriteFile(path, "[S]\r\nk=1\r\n");
  for (const int error : {ENOSPC, EIO, EACCES}) {
    testing_support::FaultyFileSystem faults;
    faults.Fail(FileOp::Replace, "test.ini", error);
    TIniFile ini(path);
    ini.WriteString("S", "k", "2");
    // Each injected errno from the replace raises, and the file keeps its old bytes.
    EXPECT_THROW(ini.UpdateFile(), platform::EIniFileException) << error;
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=1\r\n");
    EXPECT_EQ(ini.ReadString("S", "k", ""), "2") << "the memory keeps the change for another try";
  }
  // A path whose folder does not exist cannot be written by anyone.
  TIniFile missing(dir / "no/such/folder.ini");
  missing.WriteString("S", "k", "2");
  EXPECT_THROW(missing.UpdateFile(), platform::EIniFileException);
}

TEST_F(IniFileTest, KeepsTheModeOfTheFileItReplaces) {
  WriteFile(path, "[mysqld]\r\nport=1\r\n");
  chmod(path.c_str(), 0640);
  TIniFile existing(path);
  existing.WriteString("mysqld", "port", "2");
  existing.UpdateFile();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  TIniFile created(dir / "new.ini");
  created.WriteString("a", "b", "c");
  created.UpdateFile();
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  // A created file gets 0644, while a replaced one kept its 0640 above.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(IniFileTest, AFileInACyrillicFolderIsNamedInCp1251AndKeepsItsBytes) {
  namespace fs = std::filesystem;
  const std::string folder = dir / "Настройки";  // as the file system names it
  ASSERT_TRUE(fs::create_directory(folder));
  // FromSysPath gives the folder's UTF-8 name in code page 1251, so the program's path is 1251
  // text while the folder on disk is named in UTF-8.
  const AnsiString file = platform::FromSysPath(folder) + Cp("/Список БД.ini");  // as the program holds it
  ASSERT_EQ(file, platform::FromSysPath(dir.path()) + Cp("/Настройки/Список БД.ini"));

  for (const auto& [key, value] : {std::pair{"Path", Cp("Базы/БД1")}, std::pair{"Name", Cp("Архив")}}) {
    TIniFile ini(file);
    ini.WriteString("DB1", key, value);
    ini.UpdateFile();
  }
  EXPECT_EQ(ReadFile(folder + "/Список БД.ini"),
            "[DB1]\r\nPath=" + Cp("Базы/БД1") + "\r\nName=" + Cp("Архив") + "\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Список БД.ini"}) << "renamed over, no temporary file left";
  EXPECT_EQ(TIniFile(file).ReadString("DB1", "Path", ""), Cp("Базы/БД1"));
  // The constructor also takes a std::filesystem::path, naming the file as the file system does.
  EXPECT_EQ(TIniFile(fs::path(folder) / "Список БД.ini").ReadString("DB1", "Name", ""), Cp("Архив"))
      << "the same file named as the file system names it";

  testing_support::FaultyFileSystem faults;
  faults.Fail(FileOp::Replace, "Список БД.ini", ENOSPC);
  try {
    TIniFile ini(file);
    ini.WriteString("DB1", "Path", "x");
    ini.UpdateFile();
    ADD_FAILURE() << "no exception";
  } catch (const platform::EIniFileException& e) {
    // The error message names the file as the program holds it, in code page 1251.
    EXPECT_EQ(e.Message(), "Unable to write to " + file) << "the message is code page 1251 text";
  }
}

// What the program finds where it expects an INI file and cannot read: each
// reads as empty, and none is ever written over.
TEST_F(IniFileTest, AFileThatCannotBeReadReadsEmptyAndIsNeverReplaced) {
  namespace fs = std::filesystem;
  const std::string good = "[S]\r\nk=1\r\n";
  struct Case {
    const char* what;
    int loadError;
    std::function<void(const std::string&)> make;
    int injected = 0;  // the read fails with this errno, through the file-system seam
  };
  // Permission and I/O failures are injected through the seam for the read, while the other cases
  // are real objects. Each case pairs a load error with the errno the refused write must raise.
  const std::vector<Case> cases = {
      {"FIFO", EINVAL, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
      {"link to /dev/zero", EINVAL, [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"directory", EINVAL, [](const std::string& p) { fs::create_directory(p); }},
      {"oversized", EFBIG,
       [&](const std::string& p) { WriteFile(p, good + std::string(TIniFile::kMaxFileBytes, ';')); }},
      {"no permission", EACCES, [&](const std::string& p) { WriteFile(p, good); }, EACCES},
      {"I/O error", EIO, [&](const std::string& p) { WriteFile(p, good); }, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's index in the vector gives each file a name of its own.
    const std::string file = dir / (std::string("hostile-") + std::to_string(&c - cases.data()) + ".ini");
    c.make(file);
    const auto typeBefore = fs::symlink_status(file).type();
    // Only a regular file's bytes are read for the comparison, since opening a FIFO for reading
    // with no writer blocks.
    const std::string bytesBefore = typeBefore == fs::file_type::regular ? ReadFile(file) : "";
    testing_support::FaultyFileSystem faults;
    if (c.injected) faults.Fail(FileOp::Read, file, c.injected);
    TIniFile ini(file);
    EXPECT_EQ(ini.LoadError(), c.loadError);
    EXPECT_EQ(ini.ReadString("S", "k", "none"), "none");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.WriteString("S", "k", "2");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "written over";
    } catch (const platform::EIniFileException& e) {
      EXPECT_EQ(e.Error(), c.loadError);
      // Unread marks a write refused because the file was never read, unlike the EILSEQ refusal
      // above.
      EXPECT_TRUE(e.Unread());
    }
    EXPECT_EQ(fs::symlink_status(file).type(), typeBefore) << "left as it was";
    if (typeBefore == fs::file_type::regular) {
      EXPECT_TRUE(ReadFile(file) == bytesBefore) << "byte for byte";
    }
    EXPECT_EQ(faults.Successes(FileOp::Replace, ""), 0);
  }
  EXPECT_EQ(ReadFile("/dev/null"), "") << "nothing was written through the link";
}

// A file missing is the one failed read that a write may follow.
TEST_F(IniFileTest, OnlyAMissingFileIsCreated) {
  // The second argument is the reader's bound in bytes. A missing file loads with ENOENT and may
  // still be written.
  TIniFile ini(path, 4);
  EXPECT_EQ(ini.LoadError(), ENOENT);
  ini.WriteString("S", "k", "1");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=1\r\n");
  TIniFile bounded(path, 4);  // the file is now larger than this reader's bound
  // The 10 bytes written above exceed the bound of 4, so the load fails with EFBIG and the write
  // that follows is refused.
  EXPECT_EQ(bounded.LoadError(), EFBIG);
  bounded.WriteString("S", "k", "2");
  EXPECT_THROW(bounded.UpdateFile(), platform::EIniFileException);
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=1\r\n");
}

TEST_F(IniFileTest, ManySectionsReadAndChangeThroughTheIndex) {
  std::string text = "[DataBases]\r\nCount=3000\r\n";
  for (int i = 1; i <= 3000; ++i) text += "\r\n[DB" + std::to_string(i) + "]\r\nName=n" + std::to_string(i) + "\r\n";
  WriteFile(path, text);
  TIniFile ini(path);
  // 3000 numbered sections plus [DataBases] make 3001.
  EXPECT_EQ(ini.ReadSections().size(), 3001u);
  EXPECT_EQ(ini.ReadString("db2999", "NAME", ""), "n2999");
  for (int i = 1; i <= 3000; i += 2) ini.EraseSection("DB" + std::to_string(i));
  ini.WriteString("DB2", "Path", "p");
  // DB3 was erased with the other odd ones, so it comes back as a new section at the end rather
  // than in its old place.
  ini.WriteString("DB3", "Name", "again");  // a new section after an erased one of that name
  ini.UpdateFile();
  const std::string written = ReadFile(path);
  EXPECT_EQ(written.find("[DB1]"), std::string::npos);
  EXPECT_NE(written.find("[DB2]\r\nName=n2\r\nPath=p\r\n\r\n[DB4]"), std::string::npos);
  EXPECT_TRUE(written.ends_with("[DB3000]\r\nName=n3000\r\n\r\n[DB3]\r\nName=again\r\n"))
      << written.substr(written.size() - 80);
  EXPECT_EQ(TIniFile(path).ReadString("DB3", "Name", ""), "again");
}

// Leading zeros are accepted. An empty text, a lone sign, a trailing blank and a number past 32
// bits are refused; a trailing blank still reads in ReadInteger above, because ReadString trims
// values.
TEST(TryStrToInt, AcceptsOnlyWholeNumbers) {
  int v = 0;
  EXPECT_TRUE(platform::TryStrToInt("0815", v));
  EXPECT_EQ(v, 815);
  EXPECT_FALSE(platform::TryStrToInt("", v));
  EXPECT_FALSE(platform::TryStrToInt("+", v));
  EXPECT_FALSE(platform::TryStrToInt("1 ", v));
  EXPECT_FALSE(platform::TryStrToInt("99999999999", v));
}

}  // namespace
