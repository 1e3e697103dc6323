/*
 * Builds database folders in the old table layout for conversion tests and checks the converted
 * result. SampleOldContents makes rows full of quotes, backslashes, zero bytes and non-ASCII text.
 * MakeOldDatabaseFolder runs the installation's server once on a folder through RunServerOnce.
 * There it replaces the product's accounts with a TCP root account, creates the five old tables
 * and inserts the rows. After a conversion, ExpectConverted derives the expected new rows from the
 * same OldContents and compares them with what QueryRows reads back.
 */
#include "tests/support/OldDatabase.h"

#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "manager/Zemtar_misc.h"
#include "tests/support/ServerFixture.h"

namespace testing_support {
namespace {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

std::string Escaped(MYSQL* conn, const std::string& value) {
  // mysql_real_escape_string needs room for 2n+1 bytes and returns the escaped length, to which
  // the buffer is cut before quoting.
  std::string out(2 * value.size() + 1, '\0');
  out.resize(mysql_real_escape_string(conn, out.data(), value.data(), value.size()));
  return "'" + out + "'";
}

void Run(MYSQL* conn, const std::string& sql) {
  // Only the first 300 characters of the statement go into the error, since a batched INSERT can
  // run to megabytes.
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
    throw std::runtime_error("statement failed: " + std::string(mysql_error(conn)) + "\n" + sql.substr(0, 300));
}

// Bytes that a careless copy loses or misreads, then a run of every byte value.
std::string SampleImage(int seed, std::size_t size) {
  // The explicit length 10 keeps the embedded zero byte, where a plain C-string constructor would
  // stop.
  std::string image = std::string("\xFF\xD8\0'\"\\\x1A\r\n", 10) + Cp("Жёлтый") + "%_";
  // Filler byte i is (i * 7 + seed) % 256. Since 7 and 256 share no factor, any 256 consecutive
  // filler bytes hold every byte value once.
  for (std::size_t i = 0; image.size() < size; ++i)
    image += static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 256);
  // The result holds max(size, 16) bytes; a size below the header's length cuts the header.
  image.resize(std::max(size, std::size_t{16}));
  return image;
}

std::string Text(int value) { return std::to_string(value); }

}  // namespace

OldContents SampleOldContents(int numbers, std::size_t imageBytes, int checkList) {
  OldContents c;
  const unsigned groupIds[] = {3, 7, 12};
  for (int i = 0; i < 3; ++i)
    c.groups.push_back({groupIds[i],
                        Cp(i == 0   ? "Сотрудники"
                           : i == 1 ? "O'Brien \\ гости"
                                    : "Night"),
                        std::string("sched\0", 6) + std::to_string(i) + "'\\"});
  for (int i = 0; i < numbers; ++i) {
    OldNumber n;
    n.recId = static_cast<unsigned>(i * 3 + 1);  // gaps, as deleted rows leave them
    n.channel = i % 4;
    // Text such as "43831.5", "43832.5" ... is pasted into the DOUBLE column as a numeric literal.
    n.dateTime = std::to_string(43831 + i) + ".5";
    // Three kinds of number by i % 5. i = 0 gives cp1251 letters around digits (А100ВС77). i = 1
    // gives one with a quote and a backslash (X'1\Y). The rest are plain N<i>.
    n.number = i % 5 == 0 ? Cp("А") + Text(100 + i) + Cp("ВС77") : i % 5 == 1 ? "X'" + Text(i) + "\\Y" : "N" + Text(i);
    n.camera = i % 3;
    n.type = i % 16;
    n.direction = i % 2;
    n.stayTime = i * 10;
    n.passed = i % 2;
    n.inList = (i + 1) % 2;
    n.status = "st" + Text(i) + "'";
    // Whole kilobytes by integer division: 2048 bytes give 2, fewer than 1024 give 0.
    n.imageSize = static_cast<unsigned>(imageBytes / 1024);
    n.numberQual = Text(90 + i % 10);
    n.numberCount = i % 7;
    // GroupID -1 for i = 0, 4, 8 ...; otherwise i = 1 gives 7, i = 2 gives 12, i = 3 gives 3.
    n.groupId = i % 4 == 0 ? -1 : static_cast<int>(groupIds[i % 3]);
    n.description = i % 6 == 0 ? "" : Cp("Описание \"") + Text(i) + "\\' " + std::string(1, '\0') + "end";
    // i = 9, 19 ... have no image row; image sizes vary by up to two bytes.
    if (i % 10 != 9) n.image = SampleImage(i, imageBytes + static_cast<std::size_t>(i % 3));
    c.numbers.push_back(std::move(n));
  }
  for (int i = 0; i < checkList; ++i) {
    OldCheckListRow r;
    // Check-list ids 2, 4, 6 ..., which ExpectConverted expects renumbered 1, 2, 3 ...
    r.recId = static_cast<unsigned>(2 * (i + 1));
    r.number = i % 3 == 0 ? Cp("М") + Text(i) + Cp("ОР") : "R'" + Text(i);
    r.direction = i % 2;
    r.type = i % 5;
    r.agree = i % 2;
    r.alarm = (i + 1) % 2;
    r.description = Cp("Владелец \\ ") + Text(i);
    r.imageSize = 3;
    r.stretch = i % 2;
    r.groupId = static_cast<int>(groupIds[i % 3]);
    // i = 6, 13 ... have no check-list image.
    if (i % 7 != 6) r.image = SampleImage(1000 + i, 64 + static_cast<std::size_t>(i));
    r.imageStretch = (i + 1) % 2;
    c.checkList.push_back(std::move(r));
  }
  return c;
}

std::vector<std::string> OldTableStatements() {
  // The old layout lacks NumberHash, ChanList and ExtEventChanList, which ExpectConverted reads
  // from the converted tables.
  return {
      "CREATE TABLE numbers (RecID INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, Channel TINYINT UNSIGNED NOT "
      "NULL DEFAULT 0, DateTime DOUBLE NOT NULL DEFAULT 0, Number CHAR(32) NOT NULL, Camera SMALLINT UNSIGNED NOT "
      "NULL DEFAULT 0, Type TINYINT UNSIGNED NOT NULL DEFAULT 0, Direction TINYINT UNSIGNED NOT NULL DEFAULT 0, "
      "StayTime MEDIUMINT UNSIGNED NOT NULL DEFAULT 0, Passed TINYINT UNSIGNED NOT NULL DEFAULT 0, InList TINYINT "
      "UNSIGNED NOT NULL DEFAULT 0, Status CHAR(32) NOT NULL, ImageSize INT UNSIGNED NOT NULL DEFAULT 0, NumberQual "
      "CHAR(32) NOT NULL, NumberCount SMALLINT UNSIGNED NOT NULL DEFAULT 0, GroupID INT NOT NULL DEFAULT -1, "
      "Description TEXT NOT NULL) ENGINE=InnoDB",
      "CREATE TABLE images (RecID INT UNSIGNED NOT NULL PRIMARY KEY, Image MEDIUMBLOB NOT NULL) ENGINE=InnoDB",
      "CREATE TABLE regnumbers (RecID INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, Number CHAR(32) NOT NULL, "
      "Direction TINYINT NOT NULL DEFAULT 0, Type TINYINT NOT NULL DEFAULT 0, Agree TINYINT UNSIGNED NOT NULL "
      "DEFAULT 0, Alarm TINYINT UNSIGNED NOT NULL DEFAULT 0, Description TEXT NOT NULL, ImageSize INT UNSIGNED NOT "
      "NULL DEFAULT 0, Stretch TINYINT UNSIGNED NOT NULL DEFAULT 0, GroupID INT NOT NULL DEFAULT -1) ENGINE=InnoDB",
      "CREATE TABLE regimages (RecID INT UNSIGNED NOT NULL PRIMARY KEY, Image MEDIUMBLOB NOT NULL, Stretch TINYINT "
      "UNSIGNED NOT NULL DEFAULT 0) ENGINE=InnoDB",
      "CREATE TABLE groups (RecID INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY, Name CHAR(255) NOT NULL, "
      "Schedule BLOB NOT NULL) ENGINE=InnoDB",
  };
}

void InsertOldContents(MYSQL* conn, const OldContents& c) {
  // One statement per group; names and schedules pass through Escaped, so quotes and zero bytes
  // reach the table intact.
  for (const OldGroup& g : c.groups)
    Run(conn, "INSERT INTO groups VALUES (" + std::to_string(g.recId) + "," + Escaped(conn, g.name) + "," +
                  Escaped(conn, g.schedule) + ")");
  // A few hundred rows a statement keeps the packets small.
  std::string numbers, images;
  // Sends the pending multi-row statements, numbers before images, and starts empty batches.
  const auto flush = [&] {
    if (!numbers.empty()) Run(conn, "INSERT INTO numbers VALUES " + numbers);
    if (!images.empty()) Run(conn, "INSERT INTO images VALUES " + images);
    numbers.clear();
    images.clear();
  };
  for (const OldNumber& n : c.numbers) {
    if (!numbers.empty()) numbers += ",";
    numbers += "(" + std::to_string(n.recId) + "," + Text(n.channel) + "," + n.dateTime + "," +
               Escaped(conn, n.number) + "," + Text(n.camera) + "," + Text(n.type) + "," + Text(n.direction) + "," +
               Text(n.stayTime) + "," + Text(n.passed) + "," + Text(n.inList) + "," + Escaped(conn, n.status) + "," +
               std::to_string(n.imageSize) + "," + Escaped(conn, n.numberQual) + "," + Text(n.numberCount) + "," +
               Text(n.groupId) + "," + Escaped(conn, n.description) + ")";
    // A number without an image adds no images tuple; the comma test leaves the first tuple of a
    // batch unprefixed.
    if (n.image)
      images +=
          std::string(images.empty() ? "" : ",") + "(" + std::to_string(n.recId) + "," + Escaped(conn, *n.image) + ")";
    // Flushes once the images text passes 4 MiB or the numbers text passes 1 MiB; the check
    // follows the append, so a batch can exceed its limit by one row.
    if (images.size() > 4 * 1048576 || numbers.size() > 1048576) flush();
  }
  // Sends the last partial batch.
  flush();
  for (const OldCheckListRow& r : c.checkList) {
    // Check-list rows and their images go one statement each, with their own RecIDs.
    Run(conn, "INSERT INTO regnumbers VALUES (" + std::to_string(r.recId) + "," + Escaped(conn, r.number) + "," +
                  Text(r.direction) + "," + Text(r.type) + "," + Text(r.agree) + "," + Text(r.alarm) + "," +
                  Escaped(conn, r.description) + "," + std::to_string(r.imageSize) + "," + Text(r.stretch) + "," +
                  Text(r.groupId) + ")");
    if (r.image)
      Run(conn, "INSERT INTO regimages VALUES (" + std::to_string(r.recId) + "," + Escaped(conn, *r.image) + "," +
                    Text(r.imageStretch) + ")");
  }
}

namespace {

// Runs the installation's server program on `folder` (prepared from the
// template tables when new) in a program folder of its own, gives `work` a
// connection as the operating system's root, and stops the server.
void RunServerOnce(const std::string& folder, int sizeMB, const std::function<void(MYSQL*, const Accounts&)>& work) {
  TempDir scratch("kolvar-db-maker");
  CopyBuiltProgramFolder(scratch.path());
  PrepareDatabaseFolder(scratch.path(), folder);
  OpenForServer(std::filesystem::path(folder).parent_path());
  PointMyIni(scratch.path(), folder, sizeMB, FreeLoopbackPort());
  ServerProgramProcess server(scratch.path());
  bool ready = false;
  // Up to 1200 passes that poll the server log for its ready line, leaving early when WaitForExit
  // reports that the process ended.
  for (int i = 0; i < 1200 && !ready; ++i) {
    ready = ReadServerLog(folder).find("ready for connections") != std::string::npos;
    if (!ready && server.WaitForExit(100)) break;  // it gave up
  }
  if (!ready) throw std::runtime_error("the server did not start on " + folder + ":\n" + ReadServerLog(folder));
  {
    // The connection lives in its own block, so it is closed before the server is sent SIGTERM.
    MysqlConnection root = MysqlConnection::AsSocketRoot(folder);
    if (!root) throw std::runtime_error("no root connection to " + folder + ": " + root.error());
    // Every statement `work` sends runs on a cp1251 connection.
    Run(root.get(), "SET NAMES cp1251");
    work(root.get(), ReadAccounts(scratch.path()));
  }
  server.Signal(SIGTERM);
  // A server still running after this wait makes the call throw.
  if (!server.WaitForExit(120000)) throw std::runtime_error("the server on " + folder + " did not stop");
}

}  // namespace

void MakeOldDatabaseFolder(const std::string& folder, int sizeMB, const std::string& rootPassword,
                           const OldContents& contents) {
  RunServerOnce(folder, sizeMB, [&](MYSQL* conn, const Accounts& accounts) {
    // The product's accounts came later; "root" is reached over TCP.
    for (const std::string& user : {accounts.ownerUser, accounts.altUser, accounts.workUser})
      for (const char* host : {"127.0.0.1", "localhost"})
        Run(conn, "DROP USER IF EXISTS '" + user + "'@'" + host + "'");
    Run(conn, "CREATE USER 'root'@'127.0.0.1' IDENTIFIED BY " + Escaped(conn, rootPassword));
    Run(conn, "GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION");
    // The old tables go into ZemtarDB, which must already exist in the folder, or Run throws.
    Run(conn, "USE `ZemtarDB`");
    for (const std::string& sql : OldTableStatements()) Run(conn, sql);
    InsertOldContents(conn, contents);
  });
}

void MakeCurrentDatabaseFolder(const std::string& folder, int sizeMB) {
  // Only prepares the folder and runs the server once, sending no statements.
  RunServerOnce(folder, sizeMB, [](MYSQL*, const Accounts&) {});
}

Rows QueryRows(MYSQL* conn, const std::string& sql) {
  Rows rows;
  if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << "query failed: " << sql << "\n" << mysql_error(conn);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(conn);
  // A statement without a result set, or a failed read of it, gives no rows and no test failure.
  if (!result) return rows;
  const unsigned fields = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    auto& out = rows.emplace_back();
    for (unsigned i = 0; i < fields; ++i)
      out.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
  }
  mysql_free_result(result);
  return rows;
}

void ExpectConverted(MYSQL* conn, const OldContents& c) {
  using Row = std::vector<std::optional<std::string>>;
  Rows numbers, images, checkList, checkImages, groups;
  for (const OldNumber& n : c.numbers) {
    const std::string id = std::to_string(n.recId);
    // The expected NumberHash is computed by GetNumberHash from the number's bytes.
    numbers.push_back(Row{id, Text(n.channel), n.dateTime, n.number, std::to_string(GetNumberHash(n.number)),
                          Text(n.camera), Text(n.type), Text(n.direction), Text(n.stayTime), Text(n.passed),
                          Text(n.inList), n.status, std::to_string(n.imageSize), n.numberQual, Text(n.numberCount),
                          Text(n.groupId), n.description});
    if (n.image) images.push_back(Row{id, *n.image});
  }
  for (std::size_t i = 0; i < c.checkList.size(); ++i) {
    const OldCheckListRow& r = c.checkList[i];
    // The converted check list is renumbered from 1 in list order: old ids 2, 4, 6 become 1, 2, 3,
    // and image rows follow the new ids.
    const std::string id = std::to_string(i + 1);
    checkList.push_back(Row{id, r.number, Text(r.direction), Text(r.type), Text(r.agree), Text(r.alarm), r.description,
                            std::to_string(r.imageSize), Text(r.stretch), Text(r.groupId), "", ""});
    if (r.image) checkImages.push_back(Row{id, *r.image, Text(r.imageStretch)});
  }
  // Groups keep their RecIDs; both new list columns are expected empty.
  for (const OldGroup& g : c.groups) groups.push_back(Row{std::to_string(g.recId), g.name, g.schedule, "", ""});

  EXPECT_EQ(QueryRows(conn,
                      "SELECT RecID,Channel,DateTime,Number,NumberHash,Camera,Type,Direction,StayTime,Passed,"
                      "InList,Status,ImageSize,NumberQual,NumberCount,GroupID,Description FROM numbers "
                      "ORDER BY RecID"),
            numbers);
  // EXPECT_TRUE instead of EXPECT_EQ keeps megabytes of image bytes out of the failure message.
  EXPECT_TRUE(QueryRows(conn, "SELECT RecID,Image FROM images ORDER BY RecID") == images) << "images differ";
  EXPECT_EQ(QueryRows(conn,
                      "SELECT RecID,Number,Direction,Type,Agree,Alarm,Description,ImageSize,Stretch,GroupID,"
                      "ChanList,ExtEventChanList FROM regnumbers ORDER BY RecID"),
            checkList);
  EXPECT_TRUE(QueryRows(conn, "SELECT RecID,Image,Stretch FROM regimages ORDER BY RecID") == checkImages)
      << "check-list images differ";
  EXPECT_EQ(QueryRows(conn, "SELECT RecID,Name,Schedule,ExtEventChanList,ChanList FROM groups ORDER BY RecID"), groups);
}

}  // namespace testing_support
