// The test-data filler without a server: the scan of the sample folder, the
// texts of its statements, and the clicks that end before a connection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "diagnostics/Fdb_filler.h"
#include "diagnostics/Fdb_filler_records.h"
#include "diagnostics/Fdb_filler_samples.h"
#include "platform/SysPath.h"
#include "platform/vcl/QtText.h"
#include "tests/diagnostics/FillerFixture.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ScriptedDialogs.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The report lines of the log after its five header lines.
std::vector<std::string> LogLines(const std::string& log) {
  // Splits the log at each CRLF; text after the last CRLF is not taken, so a half-written line
  // never counts. Five lines or fewer give an empty list, so a log holding only its header
  // compares equal to {}.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(log.substr(start, end - start));
  return lines.size() > 5 ? std::vector<std::string>(lines.begin() + 5, lines.end()) : std::vector<std::string>{};
}

// Builds the expected log line for one skipped entry; its time fields are constant, so it matches
// only while the FillerScan fixture's FixedClock is in place.
std::string SkipLine(const std::string& name, const std::string& reason) {
  return "    0 | 9:05:07   7ms| ERROR |\"" + name + "\" skipped in ScanSamples(): " + reason;
}

class FillerScan : public FillerTest {
 protected:
  FixedClock clock;
  // Declared after clock, so the clock exists when ScopedEnv takes it and, since members are
  // destroyed in reverse order, outlives it.
  platform::ScopedEnv scoped{clock};
  TempDir samples{"kolvar-samples"};
};

// Sizes test both limits: exact.jpg at 100000 bytes is taken, big.jpg at 100001 bytes is logged.
// The extension is matched without regard to case, so .JPG is taken, while .jpeg and .txt are
// passed over without a log line.
TEST_F(FillerScan, TakesRegularJpgFilesInNameOrderAndLogsTheOthers) {
  const std::string a = Bytes(2048, 1), quote = Bytes(1023, 2), cyr = Bytes(20000, 3), exact = Bytes(100000, 4),
                    legacy = Bytes(300, 6);
  WriteFile(samples / "A123BC77.jpg", a);
  WriteFile(samples / "ab'cdefgh.JPG", quote);
  WriteFile(samples / "АБВ123.jpg", cyr);  // named in UTF-8, read as code page 1251
  WriteFile(samples /
                "\xC0\xC1\xC2"
                "123.jpg",
            legacy);  // a name that is not UTF-8 is still read
  // A name is kept to its first eight characters, extension included: "A123BC77.jpg" gives
  // "A123BC77", "empty.jpg" gives "empty.jp", and "ab.jpg" fits whole.
  WriteFile(samples / "ab.jpg", "x");
  // An empty file is still a sample, with size 0.
  WriteFile(samples / "empty.jpg", "");
  WriteFile(samples / "exact.jpg", exact);
  WriteFile(samples / "big.jpg", Bytes(100001, 5));
  WriteFile(samples / "notes.txt", "not a sample");
  WriteFile(samples / "photo.jpeg", "not a sample");
  // Directories, the symlink (even one pointing at a good sample) and the FIFO are all logged as
  // "not a regular file", and none of them is read.
  fs::create_directory(samples / "x.jpg");
  fs::create_directory(samples / "Папка.jpg");
  // The expected log shows this newline written as \n, so the name stays on one log line and its
  // second half cannot pass for a line of its own.
  fs::create_directory(samples / "evil\n    0 | 0:00:00   0ms| ERROR |forged.jpg");
  fs::create_symlink(samples / "A123BC77.jpg", samples / "link.jpg");
  ASSERT_EQ(mkfifo((samples / "pipe.jpg").c_str(), 0644), 0);
  // Slot 7 is preset to show that a scan writes only the slots it fills.
  store->FillNames[7] = "keep";
  store->FillSizes[7] = 5;

  const db_filler::SampleScan scan = db_filler::ScanSamples(samples.path(), *store);
  EXPECT_TRUE(scan.folderOpened);
  EXPECT_FALSE(scan.listingFailed);
  // Seven are taken: the legacy name, A123BC77, the quote name, ab.jpg, empty, exact and the
  // Cyrillic one.
  ASSERT_EQ(scan.found, 7);
  struct Slot {
    AnsiString name;
    std::string bytes;
  };
  const Slot expected[] = {{"???123.j", legacy}, {"A123BC77", a},     {"ab'cdefg", quote},  {"ab.jpg", "x"},
                           {"empty.jp", ""},     {"exact.jp", exact}, {Cp("АБВ123.j"), cyr}};
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(store->FillNames[k], expected[k].name) << k;
    ASSERT_EQ(store->FillSizes[k], static_cast<std::int32_t>(expected[k].bytes.size())) << k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(store->FillImages[k]), expected[k].bytes.size()),
              expected[k].bytes)
        << k;
  }
  EXPECT_EQ(store->FillNames[7], "keep") << "slots after the last one found keep what they held";
  EXPECT_EQ(store->FillSizes[7], 5);
  EXPECT_EQ(fs::current_path(), fs::path(samples.path())) << "the folder becomes the current directory";

  // Skipped entries are logged in the same name order, so the Cyrillic directory comes last.
  EXPECT_EQ(LogLines(ReadFile(folder / "zemtar_err.log")),
            (std::vector<std::string>{
                SkipLine("big.jpg", "larger than 100000 bytes"),
                SkipLine("evil\\n    0 | 0:00:00   0ms| ERROR |forged.jpg", "not a regular file"),
                SkipLine("link.jpg", "not a regular file"), SkipLine("pipe.jpg", "not a regular file"),
                SkipLine("x.jpg", "not a regular file"),
                SkipLine(Cp("Папка.jpg"), "not a regular file"),  // the log is code page 1251
            }));
}

// FromSysPath turns the folder path into code page 1251 text, and ScanSamples has to turn that
// text back into the real path to open it.
TEST_F(FillerScan, AFolderWithACyrillicNameIsOpenedByItsCp1251Text) {
  const TempDir cyrillic("kolvar-образцы");
  WriteFile(cyrillic / "А123ВС77.jpg", "jpg");
  const db_filler::SampleScan scan = db_filler::ScanSamples(platform::FromSysPath(cyrillic.path()), *store);
  EXPECT_TRUE(scan.folderOpened) << scan.folderError;
  ASSERT_EQ(scan.found, 1);
  EXPECT_EQ(store->FillNames[0], Cp("А123ВС77"));
  EXPECT_EQ(fs::current_path(), fs::path(cyrillic.path()));
}

TEST_F(FillerScan, AnUnreadableFileIsSkipped) {
  WriteFile(samples / "locked.jpg", "secret");
  WriteFile(samples / "open.jpg", "ok");
  FaultyFileSystem faults;
  // The read of locked.jpg fails with EACCES; its log reason is that error's text, and the scan
  // goes on to the next file.
  faults.Fail(FileOp::Read, "locked.jpg", EACCES);
  const db_filler::SampleScan scan = db_filler::ScanSamples(samples.path(), *store);
  ASSERT_EQ(scan.found, 1);
  EXPECT_EQ(store->FillNames[0], "open.jpg");
  EXPECT_EQ(LogLines(ReadFile(folder / "zemtar_err.log")),
            (std::vector<std::string>{SkipLine("locked.jpg", "Permission denied")}));
}

// Files are written from f104 down to f000, so taking the first hundred in creation order would
// differ from taking them by name; f100 to f104 are left out.
TEST_F(FillerScan, AtMostAHundredSamples) {
  for (int i = 0; i < 105; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.jpg", 104 - i);
    WriteFile(samples / name, name);
  }
  const db_filler::SampleScan scan = db_filler::ScanSamples(samples.path(), *store);
  ASSERT_EQ(scan.found, 100);
  EXPECT_EQ(store->FillNames[0], "f000.jpg");
  EXPECT_EQ(store->FillNames[99], "f099.jpg");
}

// Neither a missing path nor a regular file opens as a folder; in both cases the scan reports why,
// finds nothing and leaves the current directory as it was.
TEST_F(FillerScan, AFolderThatCannotBeOpenedLeavesTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  for (const std::string& bad : {samples / "missing", samples / "file"}) {
    if (bad.ends_with("file")) WriteFile(bad, "");
    const db_filler::SampleScan scan = db_filler::ScanSamples(bad, *store);
    EXPECT_FALSE(scan.folderOpened) << bad;
    EXPECT_FALSE(scan.folderError.empty());
    EXPECT_EQ(scan.found, 0);
    EXPECT_EQ(fs::current_path(), before);
  }
}

// Day numbers print with up to 15 significant digits and no trailing point: 45356.378703703705 has
// five integer digits, so ten decimals remain, giving 45356.3787037037.
TEST(FillerStatements, DateTimeNumberInGeneralFormat) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {45356.0, "45356"},  // midnight: no decimal point
      {45356.5, "45356.5"},
      {45356.378703703705, "45356.3787037037"},  // 15 significant digits
      {45356.000011574, "45356.000011574"},
      {0.0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(db_filler::DateTimeText(c.value), c.text) << c.text;
}

// The number goes between quotes as given, already escaped. The last column is the byte size
// divided by 1024: 2048 gives 2 and 1023 gives 0.
TEST(FillerStatements, NumbersStatement) {
  EXPECT_EQ(db_filler::NumbersStatement("45356.5", "ab\\'c", -64, 2048),
            "INSERT INTO numbers (Channel,DateTime,Number,NumberHash,Camera,Type,Direction,Passed,InList,Status,"
            "ImageSize) VALUES (0,45356.5,'ab\\'c',-64,1,0,0,0,1,'10000',2);");
  EXPECT_TRUE(db_filler::NumbersStatement("1", "x", 0, 1023).ends_with(",'10000',0);"));
}

// Line feed and carriage return become \n and \r, tab and DEL become \x09 and \x7F, and bytes
// above 0x7F such as 0xC0 pass through unchanged as code page 1251 letters.
TEST(FillerStatements, SingleLineEscapesControlCharacters) {
  EXPECT_EQ(db_filler::SingleLine("a\nb\rc\td\x7F"
                                  "e\xC0"),
            "a\\nb\\rc\\x09d\\x7Fe\xC0");
}

// The program folder is not laid out, so nothing here gets as far as a server.
class FillerWindow : public FillerTest {
 protected:
  ScriptedDialogs dialogs;
  TfmDBFiller filler;
  TempDir samples{"kolvar-samples"};

  void Click(int count, const AnsiString& folderText) {
    filler.edRecCount->SetValue(count);
    filler.edImgsPath->setText(vcl::ToQ(folderText));
    filler.btnFill->click();
  }
};

// The first three clicks end silently with no dialog, leaving the button enabled and the count as
// typed; only the unreadable folder shows a box.
TEST_F(FillerWindow, ClicksThatEndBeforeAConnection) {
  EXPECT_EQ(fmDBFiller, &filler);
  EXPECT_EQ(vcl::FromQ(filler.windowTitle()), Cp("Заполнение БД Zemtar случайными данными"));
  EXPECT_EQ(filler.edRecCount->Value(), 0);
  WriteFile(samples / "notes.txt", "");

  Click(0, samples.path());  // no records asked for
  Click(5, "");              // no folder
  Click(5, samples.path());  // no sample in the folder
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_TRUE(filler.btnFill->isEnabled());
  EXPECT_EQ(filler.edRecCount->Value(), 5);

  Click(5, samples / "missing");
  ASSERT_EQ(dialogs.messages().size(), 1u);
  const auto box = dialogs.messages()[0];
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.icon, vcl::MsgIcon::None);
  EXPECT_EQ(box.owner, "fmDBFiller");
  // rfind at position 0 tests for a prefix: the message, then the folder path, with the
  // written-count summary at the end.
  EXPECT_EQ(box.text.rfind(Cp("Не удалось прочитать папку с изображениями:\n") + samples / "missing", 0), 0u);
  EXPECT_TRUE(box.text.ends_with(Cp("Записано записей: 0 из 5."))) << platform::Cp1251ToUtf8(box.text);
  EXPECT_TRUE(filler.btnFill->isEnabled());
  EXPECT_EQ(filler.edRecCount->Value(), 5);
}

}  // namespace
