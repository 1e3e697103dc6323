#pragma once

#include <mysql.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "manager/OldDatabaseReader.h"
#include "platform/Cp1251.h"

// Copying the rows of a database of the old format into a new database of
// the current schema: the statements that read and write them, the forms of
// the values, and the paging.
namespace old_database {

enum class OldTable { Numbers, CheckList, Groups };

inline constexpr int kNumbersPageSize = 32;
inline constexpr int kRowsPageSize = 255;
// A page of images is cut before its statement would reach this length; an
// image that alone needs more goes into a page of its own.
inline constexpr std::size_t kStatementBound = 1048576;

// Whether the server's text of a value may stand in a statement without
// quotes: digits with an optional sign, decimal point and exponent.
bool IsNumericText(std::string_view text);

AnsiString CountStatement(OldTable table);
// One page of rows above the key `cursor` (a numeric text), in key order.
// Recognised numbers and check-list rows come with their image, or with NULL
// in its place when they have none.
AnsiString PageStatement(OldTable table, const AnsiString& cursor);

// Copies the tables of the old database (the current schema of `oldDb`) into
// the new one (`newDb`, whose character set also escapes the texts). Each
// page of numbers with its images, and each check-list row with its image, is
// written in one transaction, so a failure leaves nothing of it behind. The
// old connection is used on a thread of the copier's own, which reads pages
// ahead while the current one is written; the caller's thread does the
// writing and hears the progress.
class Copier {
 public:
  using Progress = std::function<void(int copied, int count)>;

  // `refusedImagesFile` (code page 1251, as the program holds paths) receives
  // an images statement that the server refused.
  Copier(MYSQL* oldDb, MYSQL* newDb, AnsiString refusedImagesFile);

  // Copies one table whole: true when every row of it arrived (an empty
  // table counts as copied). `progress` is told after each page of numbers
  // and each row of the other tables. Pages written before a failure stay.
  // An exception, here or on the reader's thread, fails the copy like any
  // other failure, with its text as the error.
  bool Copy(OldTable table, const Progress& progress);

  // The error text of the latest failure, "" before the first.
  const AnsiString& LastError() const { return lastError_; }

 private:
  bool CopyTable(OldTable table, const Progress& progress);
  std::optional<int> Count(OldTable table);
  // The key of the page's last row when it is a number; the page is rewound.
  static std::optional<AnsiString> LastKey(MYSQL_RES* page);
  // How the reader finds, from a page just read, where the page after it
  // starts, for a copy with `remaining` rows to go. None when the new
  // connection's character set has characters of several bytes: only the
  // escaping itself then tells how long an escaped image is.
  Reader::Follower NumbersFollower(int remaining) const;
  // Builds the numbers and images statements of the page's rows from the
  // first on, as many as the bound allows (at least one); `taken` gets their
  // number, `lastKey` the last one's key.
  bool BuildNumbersPage(MYSQL_RES* page, int& taken, AnsiString& lastKey);
  // Writes the statements built last in one transaction.
  bool WriteNumbersPage();
  // Writes the page's current row.
  bool CopyCheckListRow(MYSQL_ROW row, const unsigned long* lengths, AnsiString& cursor);
  bool CopyGroupRow(MYSQL_ROW row, const unsigned long* lengths, AnsiString& cursor);

  bool Fail(const AnsiString& error);
  bool FailOn(MYSQL* conn);
  // Runs a statement on the new database; on failure its error is kept.
  bool Execute(const AnsiString& sql);
  void Rollback();
  // Escapes an image into the image buffer; its escaped length.
  std::size_t EscapeImage(std::string_view image);

  MYSQL* newDb_;
  AnsiString refusedImagesFile_;
  std::string imageBuffer_;  // escaped images, grown to the largest one
  // The statements of a page of numbers; their memory serves every page.
  AnsiString numbersSql_, imagesSql_;
  bool anyImage_ = false;
  // The bytes that escaping through the new connection adds to each byte,
  // when its character set escapes every byte alone.
  std::optional<std::array<unsigned char, 256>> escapeGrowth_;
  AnsiString lastError_;
  Reader reader_;  // last: its thread ends before the rest goes
};

}  // namespace old_database
