#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/Exception.h"
#include "platform/SysPath.h"
#include "tests/support/TempDir.h"

using platform::TIniFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "test.ini";
};

TEST_F(IniFileTest, WritesIntoAMissingFileWithCrLf) {
  TIniFile ini(path);
  ini.WriteInteger("DataBases", "Count", 1);
  ini.WriteString("DB1", "Name", "First");
  EXPECT_EQ(ReadFile(path), "[DataBases]\r\nCount=1\r\n\r\n[DB1]\r\nName=First\r\n");
}

TEST_F(IniFileTest, ChangesAValueInPlaceAndKeepsEveryOtherLine) {
  WriteFile(path,
            "; a comment\r\n[mysqld]\r\n# keep me\r\nport = 3306\r\nkey_buffer=16M\r\n\r\n[client]\r\nport=3306\r\n");
  TIniFile ini(path);
  ini.WriteString("mysqld", "port", "3307");
  EXPECT_EQ(ReadFile(path),
            "; a comment\r\n[mysqld]\r\n# keep me\r\nport=3307\r\nkey_buffer=16M\r\n\r\n[client]\r\nport=3306\r\n");
}

TEST_F(IniFileTest, NewKeyGoesAfterTheLastLineOfItsSectionAndNewSectionToTheEnd) {
  WriteFile(path, "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n");
  TIniFile ini(path);
  ini.WriteString("A", "z", "3");  // section names match in any letter case
  ini.WriteString("c", "w", "4");
  EXPECT_EQ(ReadFile(path), "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n\r\n[c]\r\nw=4\r\n");
}

TEST_F(IniFileTest, ErasedSectionIsGoneWithItsLines) {
  WriteFile(path, "[DB1]\r\nName=a\r\n\r\n[DB2]\r\nName=b\r\n\r\n[DB3]\r\nName=c\r\n");
  TIniFile ini(path);
  ini.EraseSection("db2");
  EXPECT_EQ(ReadFile(path), "[DB1]\r\nName=a\r\n\r\n[DB3]\r\nName=c\r\n");
  EXPECT_FALSE(ini.SectionExists("DB2"));
  ini.EraseSection("DB9");  // erasing a missing section changes nothing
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
  for (const Case& c : {Case{"plain", "text with blanks"}, Case{"dq", "quoted"}, Case{"sq", "single"},
                        Case{"twice", "\"inner\""}, Case{"half", "\"open"}, Case{"mixed", "\"a'"},
                        Case{"EMPTY", ""}, Case{"missing", "default"}})
    EXPECT_EQ(ini.ReadString("s", c.key, "default"), c.expected) << c.key;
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
  for (const Case& c : {Case{"a", 42}, Case{"b", -7}, Case{"c", 5}, Case{"d", 99}, Case{"e", 99},
                        Case{"f", 2147483647}, Case{"g", 99}, Case{"h", -2147483647 - 1}, Case{"i", 15},
                        Case{"j", 99}, Case{"none", 99}})
    EXPECT_EQ(ini.ReadInteger("S", c.key, 99), c.expected) << c.key;
  EXPECT_EQ(TIniFile(dir / "missing.ini").ReadInteger("S", "a", -1), -1);
}

TEST_F(IniFileTest, KeepsCodePage1251BytesAsTheyAre) {
  const AnsiString name = Cp("БД Zemtar №1");
  ASSERT_EQ(name.size(), 12u);  // one byte a character, "№" is 0xB9
  TIniFile ini(path);
  ini.WriteString(Cp("Раздел"), "Name", name);
  EXPECT_EQ(ReadFile(path), "[" + Cp("Раздел") + "]\r\nName=" + name + "\r\n");
  EXPECT_EQ(TIniFile(path).ReadString(Cp("РАЗДЕЛ"), "name", ""), name);
}

TEST_F(IniFileTest, AFailedWriteRaisesAndLeavesTheFileWhole) {
  WriteFile(path, "[S]\r\nk=1\r\n");
  chmod(dir.path().c_str(), 0555);  // the temporary file cannot be created
  TIniFile ini(path);
  if (geteuid() != 0) {
    EXPECT_THROW(ini.WriteString("S", "k", "2"), platform::EIniFileException);
    EXPECT_EQ(ReadFile(path), "[S]\r\nk=1\r\n");
  }
  chmod(dir.path().c_str(), 0755);
  // A path whose folder does not exist cannot be written by anyone.
  TIniFile missing(dir / "no/such/folder.ini");
  EXPECT_THROW(missing.WriteString("S", "k", "2"), platform::EIniFileException);
}

TEST_F(IniFileTest, KeepsTheModeOfTheFileItReplaces) {
  WriteFile(path, "[mysqld]\r\nport=1\r\n");
  chmod(path.c_str(), 0640);
  TIniFile(path).WriteString("mysqld", "port", "2");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  TIniFile(dir / "new.ini").WriteString("a", "b", "c");
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(IniFileTest, AFileInACyrillicFolderIsNamedInCp1251AndKeepsItsBytes) {
  namespace fs = std::filesystem;
  const std::string folder = dir / "Настройки";  // as the file system names it
  ASSERT_TRUE(fs::create_directory(folder));
  const AnsiString file = platform::FromSysPath(folder) + Cp("/Список БД.ini");  // as the program holds it
  ASSERT_EQ(file, platform::FromSysPath(dir.path()) + Cp("/Настройки/Список БД.ini"));

  TIniFile(file).WriteString("DB1", "Path", Cp("Базы/БД1"));
  TIniFile(file).WriteString("DB1", "Name", Cp("Архив"));
  EXPECT_EQ(ReadFile(folder + "/Список БД.ini"), "[DB1]\r\nPath=" + Cp("Базы/БД1") + "\r\nName=" + Cp("Архив") + "\r\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Список БД.ini"}) << "renamed over, no temporary file left";
  EXPECT_EQ(TIniFile(file).ReadString("DB1", "Path", ""), Cp("Базы/БД1"));
  EXPECT_EQ(TIniFile(fs::path(folder) / "Список БД.ini").ReadString("DB1", "Name", ""), Cp("Архив"))
      << "the same file named as the file system names it";

  fs::create_directory(folder + "/Список БД.ini.tmp");  // the temporary file cannot be made
  try {
    TIniFile(file).WriteString("DB1", "Path", "x");
    ADD_FAILURE() << "no exception";
  } catch (const platform::EIniFileException& e) {
    EXPECT_EQ(e.Message(), "Unable to write to " + file) << "the message is code page 1251 text";
  }
}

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
