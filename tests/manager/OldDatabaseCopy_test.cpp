// Copying the tables of an old-format database into the current schema,
// between two schemas of one real server: the old tables in "olddb", the new
// ones in ZemtarDB.
#include "manager/OldDatabaseCopy.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "foundation/Zemtar_schema.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/OldDatabase.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using old_database::Copier;
using old_database::OldTable;
using old_database::Reader;

// Allocations of this test program fail, while armed, on every thread but
// the one that armed them: on the reader's thread.
namespace {

std::atomic<bool> failElsewhere{false};
std::thread::id armedBy;

class FailingAllocationsElsewhere {
 public:
  FailingAllocationsElsewhere() {
    armedBy = std::this_thread::get_id();
    failElsewhere.store(true, std::memory_order_release);
  }
  ~FailingAllocationsElsewhere() { failElsewhere.store(false, std::memory_order_release); }
};

}  // namespace

void* operator new(std::size_t size) {
  if (failElsewhere.load(std::memory_order_acquire) && std::this_thread::get_id() != armedBy) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(OldDatabaseValues, OnlyNumericTextGoesUnquoted) {
  struct Case {
    const char* text;
    bool numeric;
  };
  const Case cases[] = {
      {"0", true},      {"-12", true},     {"+3.5", true}, {"43831.5", true},
      {"1e10", true},   {"-1.5E-7", true}, {".5", true},   {"5.", true},
      {"", false},      {"abc", false},    {"1 2", false}, {" 1", false},
      {"0x1F", false},  {"1e", false},     {"--1", false}, {"1;DROP TABLE numbers", false},
      {"1),(2", false}, {"NaN", false},    {"inf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(old_database::IsNumericText(c.text), c.numeric) << '"' << c.text << '"';
}

class OldDatabaseCopyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<MariaDbServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    MariaDbServer& s = *server_;
    s.Execute("DROP DATABASE IF EXISTS olddb");
    s.Execute("DROP DATABASE IF EXISTS zemtardb");
    s.Execute("CREATE DATABASE olddb");
    s.Execute("CREATE DATABASE ZemtarDB");
    s.Execute("USE olddb");
    for (const std::string& sql : OldTableStatements()) s.Execute(sql);
    for (const auto& table : zemtar_schema::Tables()) s.Execute(zemtar_schema::CreateTableStatement(table.name));
    oldDb.emplace(Connect("olddb"));
    newDb.emplace(Connect("ZemtarDB"));
    copier = std::make_unique<Copier>(oldDb->get(), newDb->get(), dir / "ImgSQLText.txt");
  }

  MysqlConnection Connect(const std::string& schema) {
    MysqlConnection c(server_->port(), "root", "");
    EXPECT_TRUE(c.Query("SET NAMES cp1251")) << c.error();
    EXPECT_TRUE(c.Query("USE `" + schema + "`")) << c.error();
    return c;
  }

  void Fill(const OldContents& contents) { InsertOldContents(oldDb->get(), contents); }

  // Copies one table; `progress` receives the copied counts reported.
  bool Copy(OldTable table, std::vector<int>* progress = nullptr) {
    return copier->Copy(table, [&](int copied, int) {
      if (progress) progress->push_back(copied);
    });
  }

  std::vector<std::string> NewColumn(const std::string& sql) {
    std::vector<std::string> values;
    for (const auto& row : QueryRows(newDb->get(), sql)) values.push_back(row[0].value_or("NULL"));
    return values;
  }

  // The statements of the copy's connections that begin with `head`.
  std::vector<std::string> Sent(const std::string& head) {
    std::vector<std::string> found;
    for (const auto& c : server_->GeneralLog())
      if (c.command == "Query" && c.argument.starts_with(head)) found.push_back(c.argument);
    return found;
  }

  static std::unique_ptr<MariaDbServer> server_;
  TempDir dir{"kolvar-copy"};
  std::optional<MysqlConnection> oldDb, newDb;
  std::unique_ptr<Copier> copier;
};

std::unique_ptr<MariaDbServer> OldDatabaseCopyTest::server_;

TEST_F(OldDatabaseCopyTest, EveryRowAndImageArrivesByteForByte) {
  const OldContents old = SampleOldContents(70, 3000, 300);
  Fill(old);
  server_->StartGeneralLog();
  std::vector<int> numbersProgress, checkListProgress, groupsProgress;
  EXPECT_TRUE(Copy(OldTable::Numbers, &numbersProgress)) << copier->LastError();
  EXPECT_TRUE(Copy(OldTable::CheckList, &checkListProgress)) << copier->LastError();
  EXPECT_TRUE(Copy(OldTable::Groups, &groupsProgress)) << copier->LastError();
  EXPECT_EQ(copier->LastError(), "");
  ExpectConverted(newDb->get(), old);

  EXPECT_EQ(numbersProgress, (std::vector<int>{32, 64, 70})) << "pages of 32";
  ASSERT_EQ(checkListProgress.size(), 300u) << "one step a row";
  EXPECT_EQ(checkListProgress.back(), 300);
  EXPECT_EQ(groupsProgress, (std::vector<int>{1, 2, 3}));
  // Check-list RecIDs 2, 4, ..., 600: a page of 255 rows and one of 45.
  const auto pages = Sent("SELECT regnumbers.RecID");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("WHERE regnumbers.RecID>0 "), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("WHERE regnumbers.RecID>510 "), std::string::npos) << pages[1];
}

TEST_F(OldDatabaseCopyTest, LargeImagesCutPagesAtTheBoundAndAnOversizedOneGoesAlone) {
  OldContents old = SampleOldContents(5, 16, 0);
  const std::size_t sizes[] = {400000, 400000, 400000, 1500000, 20};
  for (std::size_t i = 0; i < 5; ++i) old.numbers[i].image = std::string(sizes[i], static_cast<char>('a' + i));
  Fill(old);
  std::vector<int> progress;
  EXPECT_TRUE(Copy(OldTable::Numbers, &progress)) << copier->LastError();
  // Two images fill a page; the third would pass 1 MB. The image of 1.5 MB
  // fits no page and is taken alone.
  EXPECT_EQ(progress, (std::vector<int>{2, 3, 4, 5}));
  EXPECT_EQ(NewColumn("SELECT LENGTH(Image) FROM images ORDER BY RecID"),
            (std::vector<std::string>{"400000", "400000", "400000", "1500000", "20"}));
}

TEST_F(OldDatabaseCopyTest, ANullTakesTheDefaultAndTextInAPlainColumnRefusesItsPage) {
  // Old tables of a looser build: nullable numbers, and text where a number belongs.
  server_->Execute(
      "ALTER TABLE olddb.numbers MODIFY Channel VARCHAR(100) NULL, MODIFY Camera SMALLINT NULL, "
      "MODIFY GroupID INT NULL, MODIFY Status CHAR(32) NULL");
  server_->Execute("ALTER TABLE olddb.regimages MODIFY Stretch TINYINT NULL");
  Fill(SampleOldContents(40, 16, 1));
  server_->Execute("UPDATE olddb.numbers SET Channel=NULL, Camera=NULL, GroupID=NULL, Status=NULL WHERE RecID=1");
  server_->Execute("UPDATE olddb.regimages SET Stretch=NULL");
  // Row 34 sits on the second page.
  server_->Execute(
      "UPDATE olddb.numbers SET Channel='1,0,0,0),(999,0,0,''x'',0,0,0,0,0,0,0,'''',0,'''',0,0,'''');--' "
      "WHERE RecID=100");

  EXPECT_FALSE(Copy(OldTable::Numbers));
  EXPECT_EQ(copier->LastError(), "The value of numbers.Channel in the row of RecID 100 is not a number");
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers"), std::vector<std::string>{"32"}) << "the first page only";
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM images"), std::vector<std::string>{"29"});
  EXPECT_EQ(NewColumn("SELECT CONCAT_WS('|',Channel,Camera,GroupID,Status) FROM numbers WHERE RecID=1"),
            std::vector<std::string>{"0|0|-1|"});
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers WHERE RecID=999"), std::vector<std::string>{"0"});

  EXPECT_TRUE(Copy(OldTable::CheckList)) << copier->LastError();
  EXPECT_EQ(NewColumn("SELECT Stretch FROM regimages"), std::vector<std::string>{"0"});
}

TEST_F(OldDatabaseCopyTest, ARefusedImagesStatementLeavesNothingOfItsPageAndIsWrittenOut) {
  const OldContents old = SampleOldContents(70, 200, 0);
  Fill(old);
  // The 41st number (RecID 121) lies on the second page.
  server_->Execute(
      "CREATE TRIGGER zemtardb.refuse_image BEFORE INSERT ON zemtardb.images FOR EACH ROW "
      "IF NEW.RecID = 121 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'image refused'; END IF");
  server_->StartGeneralLog();
  EXPECT_FALSE(Copy(OldTable::Numbers));
  EXPECT_EQ(copier->LastError(), "image refused");
  EXPECT_EQ(NewColumn("SELECT MAX(RecID) FROM numbers"), std::vector<std::string>{"94"}) << "the first page stays";
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers"), std::vector<std::string>{"32"});

  const auto sent = Sent("INSERT INTO images");
  ASSERT_EQ(sent.size(), 2u);
  // The server's log leaves out a statement's closing semicolon.
  EXPECT_TRUE(ReadFile(dir / "ImgSQLText.txt") == sent[1] + ";") << "the refused statement, byte for byte";
  EXPECT_TRUE(sent[1].starts_with("INSERT INTO images (RecID,Image) VALUES (97,'"));
}

TEST_F(OldDatabaseCopyTest, AFailedWriteDropsThePageReadMeanwhileAndTheNextTableCopiesWhole) {
  const OldContents old = SampleOldContents(70, 200, 12);
  Fill(old);
  // The second page (RecIDs 97 to 190) is refused.
  server_->Execute(
      "CREATE TRIGGER zemtardb.refuse_number BEFORE INSERT ON zemtardb.numbers FOR EACH ROW "
      "IF NEW.RecID = 97 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'number refused'; END IF");
  server_->StartGeneralLog();
  EXPECT_FALSE(Copy(OldTable::Numbers));
  EXPECT_EQ(copier->LastError(), "number refused");
  EXPECT_TRUE(Copy(OldTable::CheckList)) << copier->LastError();
  EXPECT_TRUE(Copy(OldTable::Groups)) << copier->LastError();

  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers"), std::vector<std::string>{"32"});
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM regnumbers"), std::vector<std::string>{"12"});
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM groups"), std::vector<std::string>{"3"});
  // The third page was asked for while the second was written.
  const auto pages = Sent("SELECT numbers.RecID");
  ASSERT_EQ(pages.size(), 3u);
  const char* cursors[] = {"WHERE numbers.RecID>0 ", "WHERE numbers.RecID>94 ", "WHERE numbers.RecID>190 "};
  for (int i = 0; i < 3; ++i) EXPECT_NE(pages[i].find(cursors[i]), std::string::npos) << pages[i];
}

// Pages are read ahead only where the lengths of the escaped images can be
// told from the bytes alone, that is in a character set of one byte a
// character; otherwise the next page is asked for once the current one is cut.
TEST_F(OldDatabaseCopyTest, AFailedWriteWhilePagesAreReadAheadDropsThemAll) {
  Fill(SampleOldContents(256, 200, 12));
  // The third page (RecIDs 193 to 286) is refused.
  server_->Execute(
      "CREATE TRIGGER zemtardb.refuse_number BEFORE INSERT ON zemtardb.numbers FOR EACH ROW "
      "IF NEW.RecID = 193 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'number refused'; END IF");
  struct Case {
    const char* charset;  // of the new connection
    std::size_t fewestPages, mostPages;
  };
  // With one page read ahead, the fourth is asked for before the third is
  // written; reading ahead, at most as many pages as were taken lie ahead.
  const Case cases[] = {{"cp1251", 4, 6}, {"utf8mb4", 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    ASSERT_TRUE(newDb->Query("DELETE FROM numbers")) << newDb->error();
    ASSERT_TRUE(newDb->Query("DELETE FROM images")) << newDb->error();
    ASSERT_TRUE(newDb->Query("DELETE FROM regnumbers")) << newDb->error();
    ASSERT_TRUE(newDb->Query(std::string("SET NAMES ") + c.charset)) << newDb->error();
    server_->StartGeneralLog();
    EXPECT_FALSE(Copy(OldTable::Numbers));
    EXPECT_EQ(copier->LastError(), "number refused");
    EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers"), std::vector<std::string>{"64"});
    EXPECT_EQ(NewColumn("SELECT MAX(RecID) FROM images"), std::vector<std::string>{"190"});
    const auto pages = Sent("SELECT numbers.RecID");
    EXPECT_GE(pages.size(), c.fewestPages);
    EXPECT_LE(pages.size(), c.mostPages);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string cursor = "WHERE numbers.RecID>" + std::to_string(i == 0 ? 0 : 96 * i - 2) + " ";
      EXPECT_NE(pages[i].find(cursor), std::string::npos) << pages[i];
    }
    // The old connection is free again: nothing of the numbers is left on it.
    EXPECT_TRUE(Copy(OldTable::CheckList)) << copier->LastError();
    EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM regnumbers"), std::vector<std::string>{"12"});
  }
}

TEST_F(OldDatabaseCopyTest, ACheckListRowAndItsImageAreWrittenTogether) {
  const OldContents old = SampleOldContents(0, 16, 8);
  Fill(old);
  server_->Execute(
      "CREATE TRIGGER zemtardb.refuse_image BEFORE INSERT ON zemtardb.regimages FOR EACH ROW "
      "IF NEW.RecID = 5 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'image refused'; END IF");
  EXPECT_FALSE(Copy(OldTable::CheckList));
  EXPECT_EQ(copier->LastError(), "image refused");
  EXPECT_EQ(NewColumn("SELECT RecID FROM regnumbers ORDER BY RecID"), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(NewColumn("SELECT RecID FROM regimages ORDER BY RecID"), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(OldDatabaseCopyTest, AFollowerThatThrowsFailsItsStatementAndTheReaderGoesOn) {
  Reader reader(oldDb->get());
  int pages = 0;
  reader.Start("SELECT 1", [&pages](MYSQL_RES*) -> std::optional<AnsiString> {
    if (++pages == 2) throw std::runtime_error("no page after this one");
    return "SELECT 2";
  });
  const Reader::Outcome first = reader.Wait();
  ASSERT_TRUE(first.rows) << first.error;
  EXPECT_EQ(first.next, "SELECT 2");
  const Reader::Outcome second = reader.Wait();
  EXPECT_FALSE(second.rows);
  EXPECT_EQ(second.error, "The reader of the old database failed: no page after this one");
  EXPECT_FALSE(reader.Busy());

  // The connection was left between statements: the next one runs.
  reader.Start("SELECT 3");
  const Reader::Outcome third = reader.Wait();
  ASSERT_TRUE(third.rows) << third.error;
  EXPECT_STREQ(mysql_fetch_row(third.rows.get())[0], "3");
}

TEST_F(OldDatabaseCopyTest, AnAllocationThatFailsOnTheReaderFailsTheCopyAndTheNextTableCopiesWhole) {
  const OldContents old = SampleOldContents(70, 200, 12);
  Fill(old);
  {
    const FailingAllocationsElsewhere failing;
    EXPECT_FALSE(Copy(OldTable::Numbers));
  }
  EXPECT_EQ(copier->LastError(), "The reader of the old database failed: std::bad_alloc");
  EXPECT_EQ(NewColumn("SELECT COUNT(*) FROM numbers"), std::vector<std::string>{"0"});
  EXPECT_TRUE(Copy(OldTable::CheckList)) << copier->LastError();
  EXPECT_TRUE(Copy(OldTable::Groups)) << copier->LastError();
  EXPECT_TRUE(Copy(OldTable::Numbers)) << copier->LastError();
  ExpectConverted(newDb->get(), old);
}

// The connections of this test set no timeouts of their own: only the
// reader's bound ends the wait for a server that has stopped.
TEST_F(OldDatabaseCopyTest, AServerThatStopsAnsweringIsCutOffAtTheReplyBound) {
  const pid_t server = ServerPid(server_->dataDir());
  ASSERT_GT(server, 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  constexpr auto kBound = std::chrono::seconds(2);
  ASSERT_TRUE(StopProcess(server));
  {
    Reader reader(oldDb->get(), kBound);
    reader.Start("SELECT COUNT(*) FROM numbers");
    const auto start = std::chrono::steady_clock::now();
    const Reader::Outcome outcome = reader.Wait();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(outcome.rows);
    EXPECT_NE(outcome.error, "");
    EXPECT_GE(waited, kBound);
    EXPECT_LT(waited, kBound + std::chrono::seconds(20));
    // Cut off, the connection fails every later statement at once.
    reader.Start("SELECT 1");
    EXPECT_FALSE(reader.Wait().rows);
  }
  // A reader that is ended while its thread waits for the server.
  kill(server, SIGCONT);
  MysqlConnection other = Connect("olddb");
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE(StopProcess(server));
  const auto start = std::chrono::steady_clock::now();
  {
    Reader reader(other.get(), kBound);
    reader.Start("SELECT 1");
  }
  const auto ended = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ended, kBound);
  EXPECT_LT(ended, kBound + std::chrono::seconds(20));
}

TEST_F(OldDatabaseCopyTest, EmptyTablesCountAsCopiedAMissingOneDoesNot) {
  for (OldTable t : {OldTable::Numbers, OldTable::CheckList, OldTable::Groups})
    EXPECT_TRUE(Copy(t)) << static_cast<int>(t);
  EXPECT_EQ(copier->LastError(), "");
  server_->Execute("DROP TABLE olddb.groups");
  EXPECT_FALSE(Copy(OldTable::Groups));
  EXPECT_EQ(copier->LastError(), "Table 'olddb.groups' doesn't exist");
}

}  // namespace
