// The test-data filler against the real server program on the service's port.
#include <gtest/gtest.h>
#include <mysql.h>

#include <QLineEdit>
#include <cmath>
#include <filesystem>

#include "diagnostics/Fdb_filler.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"
#include "platform/SysPath.h"
#include "platform/vcl/QtText.h"
#include "tests/diagnostics/FillerFixture.h"
#include "tests/diagnostics/FillerServer.h"
#include "tests/support/ScriptedDialogs.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows of a query, binary columns included.
Rows Select(MysqlConnection& c, const std::string& sql) {
  // Runs the query through the C API; on failure it records a test failure and returns no rows, so
  // the caller's size assertion reports it.
  Rows rows;
  if (mysql_query(c.get(), sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << c.error();
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(c.get());
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::string> cells;
    // Each cell is cut by its fetched length, so image bytes holding zeros come back whole; an SQL
    // NULL turns into the text "NULL".
    for (unsigned i = 0; i < columns; ++i) cells.emplace_back(row[i] ? std::string(row[i], lengths[i]) : "NULL");
    rows.push_back(std::move(cells));
  }
  mysql_free_result(result);
  return rows;
}

bool Contains(const AnsiString& text, const AnsiString& part) { return text.find(part) != AnsiString::npos; }

class Filler : public FillerTest {
 protected:
  // Passing true lays out the program folder, which FillerServer needs for the server program, the
  // accounts and the configuration.
  Filler() : FillerTest(true) {}

  void Click(int count, const AnsiString& folderText) {
    filler.edRecCount->SetValue(count);
    filler.edImgsPath->setText(vcl::ToQ(folderText));
    filler.btnFill->click();
  }
  std::string Log() const { return ReadFile(folder / "zemtar_err.log"); }

  ScriptedDialogs dialogs;
  TfmDBFiller filler;
  TempDir samples{"kolvar-samples"};
};

// With no server on the port the connect fails: the box starts with the reason, ends with 0 of 3
// written, and the log names btnFillClick and mysql_real_connect.
TEST_F(Filler, WithoutAServerTheFillEndsWithTheReason) {
  WriteFile(samples / "A123BC77.jpg", "jpg");
  Click(3, samples.path());
  ASSERT_EQ(dialogs.messages().size(), 1u);
  const auto box = dialogs.messages()[0];
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.text.rfind(Cp("Не удалось подключиться к серверу БД:\n\""), 0), 0u) << platform::Cp1251ToUtf8(box.text);
  EXPECT_TRUE(box.text.ends_with(Cp("Записано записей: 0 из 3.")));
  EXPECT_EQ(filler.edRecCount->Value(), 3);
  EXPECT_TRUE(filler.btnFill->isEnabled());
  EXPECT_TRUE(Contains(Log(), "\" in btnFillClick() while mysql_real_connect(..)\r\n"));
}

// Seven records come from three accepted samples taken in turn, so record r uses sample r % 3. The
// Cyrillic folder and file names must survive the trip through code page 1251.
TEST_F(Filler, WritesPairedRowsFromTheSamplesInTurn) {
  // A 64 MB database folder inside the program folder.
  FillerServer server(folder.path(), 64);
  ASSERT_TRUE(server.Start());
  // The operator's folder and samples have Cyrillic names.
  const TempDir cyrillic("kolvar-образцы");
  const std::string a = Bytes(2048, 1), quote = Bytes(1023, 2), cyr = Bytes(20000, 3);
  WriteFile(cyrillic / "A123BC77.jpg", a);
  WriteFile(cyrillic / "ab'cdefgh.JPG", quote);
  WriteFile(cyrillic / "АБВ123.jpg", cyr);
  WriteFile(cyrillic / "big.jpg", Bytes(100001, 4));
  fs::create_directory(cyrillic / "x.jpg");
  fs::create_symlink(cyrillic / "A123BC77.jpg", cyrillic / "link.jpg");
  std::vector<int> shown;  // the record count as the window shows it
  // Records every value shown in the count's edit field. The count starts at 7 and drops by one
  // per record written, so 7 records give 8 values ending at 0.
  QObject::connect(filler.edRecCount->findChild<QLineEdit*>(), &QLineEdit::textChanged,
                   [&shown](const QString& text) { shown.push_back(text.toInt()); });

  Click(7, platform::FromSysPath(cyrillic.path()));

  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].text, Cp("Завершено"));
  EXPECT_EQ(dialogs.messages()[0].caption, "OK");
  EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::None);
  EXPECT_EQ(dialogs.messages()[0].owner, "fmDBFiller");
  EXPECT_EQ(shown, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_TRUE(filler.btnFill->isEnabled());
  // The scan made the sample folder current and the fill leaves it so; the fixture puts the old
  // directory back afterwards.
  EXPECT_EQ(fs::current_path(), fs::path(cyrillic.path()));

  struct Sample {
    AnsiString name;
    const std::string* bytes;
  };
  // This is the scan's name order, in which code page 1251 letters sort after Latin ones.
  const Sample order[] = {{"A123BC77", &a}, {"ab'cdefg", &quote}, {Cp("АБВ123.j"), &cyr}};
  MysqlConnection owner = server.Owner();
  // The LEFT JOIN keeps a numbers row that has no image; such a row would show "NULL" in column
  // 12.
  const Rows rows = Select(owner,
                           "SELECT n.RecID, n.Channel, n.DateTime, n.Number, n.NumberHash, n.Camera, n.Type, "
                           "n.Direction, n.Passed, n.InList, n.Status, n.ImageSize, i.Image "
                           "FROM numbers n LEFT JOIN images i ON i.RecID = n.RecID ORDER BY n.RecID");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(Select(owner, "SELECT COUNT(*) FROM images")[0][0], "7");
  // Taken after the fill. DateTime is a day number, so 1.0 / 24 allows one hour.
  const double now = platform::ToDateTimeValue(platform::env().Now());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const Sample& s = order[r % 3];
    const auto& row = rows[r];
    EXPECT_EQ(row[1], "0");
    EXPECT_LT(std::fabs(std::stod(row[2]) - now), 1.0 / 24) << row[2];
    EXPECT_EQ(row[3], s.name);
    EXPECT_EQ(row[4], std::to_string(GetNumberHash(s.name)));
    EXPECT_EQ((std::vector<std::string>(row.begin() + 5, row.begin() + 11)),
              (std::vector<std::string>{"1", "0", "0", "0", "1", "10000"}));
    // ImageSize is whole kilobytes rounded down: 2048 gives 2, 1023 gives 0, and 20000 gives 19.
    EXPECT_EQ(row[11], std::to_string(s.bytes->size() / 1024));
    EXPECT_TRUE(row[12] == *s.bytes) << "the image is byte-equal to its sample";
  }
  // The connection talked code page 1251: the server holds Cyrillic letters.
  EXPECT_EQ(Select(owner, "SELECT HEX(CONVERT(Number USING utf8mb4)) FROM numbers WHERE RecID = " + rows[2][0])[0][0],
            "D090D091D0923132332E6A");

  const std::string log = Log();
  for (const char* skipped : {"big.jpg", "link.jpg", "x.jpg"})
    EXPECT_TRUE(Contains(log, std::string("|\"") + skipped + "\" skipped in ScanSamples(): ")) << skipped;
  // No record was refused, so no insert error appears in the log.
  EXPECT_FALSE(Contains(log, "InsertNumberInProtocol"));
}

// Renaming one table away makes its insert fail for both records. When only images is missing, the
// numbers row written before it must be taken back, leaving both tables empty.
TEST_F(Filler, RefusedRecordsAreLoggedAndLeaveNoHalfRecord) {
  FillerServer server(folder.path(), 64);
  ASSERT_TRUE(server.Start());
  WriteFile(samples / "A123BC77.jpg", Bytes(3000, 1));
  MysqlConnection owner = server.Owner();
  const std::string numbers =
      "INSERT INTO numbers (Channel,DateTime,Number,NumberHash,Camera,Type,Direction,Passed,InList,Status,ImageSize) "
      "VALUES (0,";
  struct Case {
    const char* table;   // renamed away for the fill
    std::string logged;  // the statement part of the log line
  };
  const Case cases[] = {
      {"images",
       "\" in InsertNumberInProtocol() while mysql_query(MySQLConn, \"INSERT INTO images (RecID,Image) "
       "VALUES ("},
      {"numbers", "\" in InsertNumberInProtocol() while mysql_query(MySQLConn, \"" + numbers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    dialogs.Clear();
    // The table goes back before the counts are read, so COUNT(*) can run on it.
    ASSERT_TRUE(owner.Query(std::string("RENAME TABLE ") + c.table + " TO away"));
    Click(2, samples.path());
    ASSERT_TRUE(owner.Query(std::string("RENAME TABLE away TO ") + c.table));

    EXPECT_EQ(owner.Scalar("SELECT COUNT(*) FROM numbers"), "0") << "the numbers row went back with its image";
    EXPECT_EQ(owner.Scalar("SELECT COUNT(*) FROM images"), "0");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].caption, "Error");
    EXPECT_EQ(dialogs.messages()[0].text,
              Cp("Сервер БД не принял записей: 2 (см. zemtar_err.log).\n\nЗаписано записей: 0 из 2."));
    EXPECT_EQ(filler.edRecCount->Value(), 2) << "the count shows the records still to write";
    const std::string log = Log();
    std::size_t lines = 0;
    // Each refused record logs its statement once, so two records give two matches.
    for (std::size_t at = 0; (at = log.find(c.logged, at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_TRUE(Contains(log, "ERROR |\"Table 'zemtardb." + std::string(c.table) + "' doesn't exist\""));
    // The image insert is logged with 'jpg_str' in place of the bytes. The numbers insert is
    // logged whole, with ImageSize 2 from 3000 / 1024.
    if (c.table == std::string("images"))
      EXPECT_TRUE(Contains(log, ",'jpg_str')\")\r\n")) << "the image bytes stay out of the log";
    else EXPECT_TRUE(Contains(log, ",'A123BC77',1833288187058,1,0,0,0,1,'10000',2);\")\r\n")) << log;
  }

  // Without the product's schema the fill does not start.
  dialogs.Clear();
  // Without the database, USE fails before any record is written: the box gives that reason, the
  // log names the USE statement, and the count stays at 2.
  ASSERT_TRUE(owner.Query("DROP DATABASE zemtardb"));
  Click(2, samples.path());
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].text.rfind(Cp("Не удалось выбрать базу данных ZemtarDB:\n\""), 0), 0u)
      << platform::Cp1251ToUtf8(dialogs.messages()[0].text);
  EXPECT_TRUE(Contains(Log(), "\" in btnFillClick() while mysql_query(MySQLConn, \"USE `ZemtarDB`\")\r\n"));
  EXPECT_EQ(filler.edRecCount->Value(), 2);
}

}  // namespace
