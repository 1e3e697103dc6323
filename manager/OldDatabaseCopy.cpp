#include "manager/OldDatabaseCopy.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <span>

#include "manager/Zemtar_misc.h"
#include "platform/SysPath.h"

namespace old_database {
namespace {

// How a value of the old row goes into the new table's statement.
enum class Form {
  Plain,   // the server's text, unquoted; it must be numeric
  Quoted,  // escaped, in single quotes; NULL as the empty text
  Hash,    // GetNumberHash of the text, as signed decimal
  Empty,   // '' (no old value)
};

struct Column {
  std::string_view name;  // in the new table
  int source;             // field of the page's row, -1 for none
  Form form;
};

// Every plain column that these copies write is NOT NULL in the new schema,
// so a NULL of the old database takes the column's default.
constexpr std::string_view kNullPlain = "DEFAULT";

constexpr Column kNumbersColumns[] = {
    {"RecID", 0, Form::Plain},      {"Channel", 1, Form::Plain},       {"DateTime", 2, Form::Plain},
    {"Number", 3, Form::Quoted},    {"NumberHash", 3, Form::Hash},     {"Camera", 4, Form::Plain},
    {"Type", 5, Form::Plain},       {"Direction", 6, Form::Plain},     {"StayTime", 7, Form::Plain},
    {"Passed", 8, Form::Plain},     {"InList", 9, Form::Plain},        {"Status", 10, Form::Quoted},
    {"ImageSize", 11, Form::Plain}, {"NumberQual", 12, Form::Quoted},  {"NumberCount", 13, Form::Plain},
    {"GroupID", 14, Form::Plain},   {"Description", 15, Form::Quoted},
};
constexpr int kNumbersImage = 16;

constexpr Column kCheckListColumns[] = {
    {"Number", 1, Form::Quoted},
    {"Direction", 2, Form::Plain},
    {"Type", 3, Form::Plain},
    {"Agree", 4, Form::Plain},
    {"Alarm", 5, Form::Plain},
    {"Description", 6, Form::Quoted},
    {"ImageSize", 7, Form::Plain},
    {"Stretch", 8, Form::Plain},
    {"GroupID", 9, Form::Plain},
    {"ChanList", -1, Form::Empty},
    {"ExtEventChanList", -1, Form::Empty},
};
constexpr int kCheckListImage = 10;
constexpr int kCheckListImageStretch = 11;

constexpr Column kGroupsColumns[] = {
    {"RecID", 0, Form::Plain},     {"Name", 1, Form::Quoted},
    {"Schedule", 2, Form::Quoted}, {"ExtEventChanList", -1, Form::Empty},
    {"ChanList", -1, Form::Empty},
};

// Every page statement reads the row's key first.
constexpr int kKey = 0;

constexpr std::string_view kImagesHead = "INSERT INTO images (RecID,Image) VALUES ";

AnsiString InsertHead(std::string_view table, std::span<const Column> columns) {
  AnsiString sql = "INSERT INTO " + std::string(table) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? "," : "") + std::string(columns[i].name);
  return sql + ") VALUES ";
}

// One row of a page as the server sent it; a field without data is NULL.
struct Row {
  MYSQL_ROW fields;
  const unsigned long* lengths;

  bool Null(int i) const { return fields[i] == nullptr; }
  std::string_view Text(int i) const { return Null(i) ? std::string_view() : std::string_view(fields[i], lengths[i]); }
};

// Escapes `value` into single quotes at the end of `out`, through the
// character set of `conn`; room for every byte escaped is made first.
void AppendQuoted(AnsiString& out, MYSQL* conn, std::string_view value) {
  out += '\'';
  const std::size_t at = out.size();
  out.resize(at + 2 * value.size() + 1);
  out.resize(at + mysql_real_escape_string(conn, out.data() + at, value.data() ? value.data() : "", value.size()));
  out += '\'';
}

// The key of a row as the next page's cursor; only a number can be one.
bool ValidKey(const Row& row) { return !row.Null(kKey) && IsNumericText(row.Text(kKey)); }

AnsiString NotANumber(std::string_view table, std::string_view column, const Row& row) {
  return "The value of " + std::string(table) + "." + std::string(column) + " in the row of RecID " +
         (ValidKey(row) ? std::string(row.Text(kKey)) : std::string("?")) + " is not a number";
}

// "(" + the row's values in the new table's column order + ")". A plain value
// that is not a number refuses the row: false, with `error` saying why.
bool AppendValues(AnsiString& out, MYSQL* conn, std::string_view table, std::span<const Column> columns, const Row& row,
                  AnsiString& error) {
  out += '(';
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    const Column& c = columns[i];
    switch (c.form) {
      case Form::Plain:
        if (row.Null(c.source)) {
          out += kNullPlain;
        } else if (IsNumericText(row.Text(c.source))) {
          out += row.Text(c.source);
        } else {
          error = NotANumber(table, c.name, row);
          return false;
        }
        break;
      case Form::Quoted: AppendQuoted(out, conn, row.Text(c.source)); break;
      case Form::Hash: out += std::to_string(GetNumberHash(AnsiString(row.Text(c.source)))); break;
      case Form::Empty: out += "''"; break;
    }
  }
  out += ')';
  return true;
}

// "INSERT INTO <table> (...) VALUES (...);" for one row, or false with
// `error` set when the row is refused.
bool RowInsert(MYSQL* conn, std::string_view table, std::span<const Column> columns, const Row& row, AnsiString& sql,
               AnsiString& error) {
  if (!ValidKey(row)) {
    error = NotANumber(table, "RecID", row);
    return false;
  }
  sql = InsertHead(table, columns);
  if (!AppendValues(sql, conn, table, columns, row, error)) return false;
  sql += ';';
  return true;
}

// A plain value of its own (the Stretch of a check-list image).
bool PlainValue(const Row& row, int i, AnsiString& out) {
  if (row.Null(i)) {
    out = kNullPlain;
    return true;
  }
  out = row.Text(i);
  return IsNumericText(out);
}

// What escaping through `conn` adds to each byte, found by escaping it: in a
// character set of one byte a character every byte escapes alone.
std::optional<std::array<unsigned char, 256>> EscapeGrowth(MYSQL* conn) {
  MY_CHARSET_INFO charset{};
  mysql_get_character_set_info(conn, &charset);
  if (charset.mbmaxlen != 1) return std::nullopt;
  std::array<unsigned char, 256> growth{};
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    char out[3];
    growth[b] = static_cast<unsigned char>(mysql_real_escape_string(conn, out, &in, 1) - 1);
  }
  return growth;
}

std::size_t EscapedLength(std::string_view text, const std::array<unsigned char, 256>& growth) {
  std::size_t length = text.size();
  for (const char c : text) length += growth[static_cast<unsigned char>(c)];
  return length;
}

// The rows that BuildNumbersPage takes from the page, told from the lengths
// alone; the page is rewound. Nullopt when the page stops at a row whose key
// is no number, which refuses the page.
std::optional<int> NumbersPageCut(MYSQL_RES* page, const std::array<unsigned char, 256>& growth, AnsiString& lastKey) {
  std::size_t images = kImagesHead.size();
  bool anyImage = false;
  int taken = 0;
  std::optional<int> cut;
  for (;;) {
    const MYSQL_ROW fields = mysql_fetch_row(page);
    if (!fields) {
      cut = taken;
      break;
    }
    const Row row{fields, mysql_fetch_lengths(page)};
    if (!ValidKey(row)) break;
    const bool hasImage = !row.Null(kNumbersImage);
    const std::size_t escaped = hasImage ? EscapedLength(row.Text(kNumbersImage), growth) : 0;
    if (taken > 0 && hasImage && images + escaped + 10 >= kStatementBound) {
      cut = taken;
      break;
    }
    if (hasImage) {
      // [",\n"] "(" key ",'" image "')"
      images += (anyImage ? 2 : 0) + 1 + row.Text(kKey).size() + 2 + escaped + 2;
      anyImage = true;
    }
    lastKey = row.Text(kKey);
    ++taken;
  }
  mysql_data_seek(page, 0);
  return cut;
}

void WriteFileBytes(const AnsiString& path, const AnsiString& bytes) {
  std::ofstream file(platform::SysPath(path), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

bool IsNumericText(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

AnsiString CountStatement(OldTable table) {
  switch (table) {
    case OldTable::Numbers: return "SELECT COUNT(*) FROM numbers";
    case OldTable::CheckList: return "SELECT COUNT(*) FROM regnumbers";
    case OldTable::Groups: return "SELECT COUNT(*) FROM groups";
  }
  return {};
}

AnsiString PageStatement(OldTable table, const AnsiString& cursor) {
  switch (table) {
    case OldTable::Numbers:
      return "SELECT numbers.RecID,Channel,DateTime,Number,Camera,Type,Direction,StayTime,Passed,InList,Status,"
             "ImageSize,NumberQual,NumberCount,GroupID,Description,images.Image FROM numbers LEFT JOIN images ON "
             "images.RecID=numbers.RecID WHERE numbers.RecID>" +
             cursor + " ORDER BY numbers.RecID LIMIT " + std::to_string(kNumbersPageSize) + ";";
    case OldTable::CheckList:
      return "SELECT regnumbers.RecID,Number,Direction,Type,Agree,Alarm,Description,ImageSize,regnumbers.Stretch,"
             "GroupID,regimages.Image,regimages.Stretch FROM regnumbers LEFT JOIN regimages ON "
             "regimages.RecID=regnumbers.RecID WHERE regnumbers.RecID>" +
             cursor + " ORDER BY regnumbers.RecID LIMIT " + std::to_string(kRowsPageSize) + ";";
    case OldTable::Groups:
      return "SELECT RecID,Name,Schedule FROM groups WHERE RecID>" + cursor + " ORDER BY RecID LIMIT " +
             std::to_string(kRowsPageSize) + ";";
  }
  return {};
}

Copier::Copier(MYSQL* oldDb, MYSQL* newDb, AnsiString refusedImagesFile)
    : newDb_(newDb), refusedImagesFile_(std::move(refusedImagesFile)), reader_(oldDb) {}

bool Copier::Fail(const AnsiString& error) {
  lastError_ = error;
  return false;
}

bool Copier::FailOn(MYSQL* conn) { return Fail(mysql_error(conn)); }

bool Copier::Execute(const AnsiString& sql) {
  return mysql_real_query(newDb_, sql.data(), sql.size()) == 0 || FailOn(newDb_);
}

void Copier::Rollback() { mysql_query(newDb_, "ROLLBACK"); }

std::optional<int> Copier::Count(OldTable table) {
  reader_.Start(CountStatement(table));
  const Reader::Outcome read = reader_.Wait();
  if (!read.rows) {
    Fail(read.error);
    return std::nullopt;
  }
  const MYSQL_ROW row = mysql_fetch_row(read.rows.get());
  if (!row || !row[0]) return 0;
  return static_cast<int>(std::clamp<long long>(std::strtoll(row[0], nullptr, 10), 0, std::numeric_limits<int>::max()));
}

std::optional<AnsiString> Copier::LastKey(MYSQL_RES* page) {
  mysql_data_seek(page, mysql_num_rows(page) - 1);
  const MYSQL_ROW fields = mysql_fetch_row(page);
  const Row row{fields, mysql_fetch_lengths(page)};
  std::optional<AnsiString> key;
  if (fields && ValidKey(row)) key = row.Text(kKey);
  mysql_data_seek(page, 0);
  return key;
}

bool Copier::Copy(OldTable table, const Progress& progress) {
  try {
    return CopyTable(table, progress);
  } catch (const std::exception& e) {
    // Out of memory for a page or a statement, say: a failed copy like any
    // other, with nothing of the row or page it was at left behind.
    Rollback();
    return Fail(e.what());
  }
}

bool Copier::CopyTable(OldTable table, const Progress& progress) {
  // A page read ahead is dropped when a failure ends the table before it.
  struct DropReadAhead {
    Reader& reader;
    ~DropReadAhead() { reader.Discard(); }
  } dropReadAhead{reader_};

  const std::optional<int> count = Count(table);
  if (!count) return false;
  if (table == OldTable::Numbers) escapeGrowth_ = EscapeGrowth(newDb_);
  AnsiString cursor = "0";
  int copied = 0;
  while (copied < *count) {
    if (!reader_.Busy())
      reader_.Start(PageStatement(table, cursor),
                    table == OldTable::Numbers ? NumbersFollower(*count - copied) : Reader::Follower());
    const Reader::Outcome read = reader_.Wait();
    MYSQL_RES* page = read.rows.get();
    if (!page) return Fail(read.error);
    const auto rows = mysql_num_rows(page);
    if (rows == 0)
      return Fail("The old table has no rows after RecID " + cursor + ", though " + std::to_string(copied) + " of " +
                  std::to_string(*count) + " were copied");
    if (table == OldTable::Numbers) {
      int taken = 0;
      AnsiString lastKey;
      if (!BuildNumbersPage(page, taken, lastKey)) return false;
      // The old server reads the next pages while this one is written. Should
      // the reader have cut the page elsewhere, what it read ahead is dropped.
      const AnsiString next = copied + taken < *count ? PageStatement(table, lastKey) : AnsiString();
      if (read.next != next) {
        reader_.Discard();
        if (!next.empty()) reader_.Start(next, NumbersFollower(*count - copied - taken));
      }
      if (!WriteNumbersPage()) return false;
      cursor = lastKey;
      copied += taken;
      progress(copied, *count);
      continue;
    }
    if (copied + static_cast<long long>(rows) < *count) {
      if (const std::optional<AnsiString> last = LastKey(page)) reader_.Start(PageStatement(table, *last));
    }
    while (const MYSQL_ROW row = mysql_fetch_row(page)) {
      const unsigned long* lengths = mysql_fetch_lengths(page);
      if (!(table == OldTable::CheckList ? CopyCheckListRow(row, lengths, cursor) : CopyGroupRow(row, lengths, cursor)))
        return false;
      progress(++copied, *count);
    }
  }
  return true;
}

Reader::Follower Copier::NumbersFollower(int remaining) const {
  if (!escapeGrowth_) return {};
  return [growth = *escapeGrowth_, remaining](MYSQL_RES* page) mutable -> std::optional<AnsiString> {
    AnsiString lastKey;
    const std::optional<int> taken = NumbersPageCut(page, growth, lastKey);
    if (!taken || *taken == 0) return std::nullopt;
    remaining -= *taken;
    if (remaining <= 0) return std::nullopt;
    return PageStatement(OldTable::Numbers, lastKey);
  };
}

bool Copier::BuildNumbersPage(MYSQL_RES* page, int& taken, AnsiString& lastKey) {
  AnsiString& numbers = numbersSql_;
  AnsiString& images = imagesSql_;
  static const AnsiString numbersHead = InsertHead("numbers", kNumbersColumns);
  numbers.assign(numbersHead);  // keeps the memory of the page before
  images.assign(kImagesHead);
  anyImage_ = false;
  AnsiString error;
  taken = 0;
  while (const MYSQL_ROW fields = mysql_fetch_row(page)) {
    const Row row{fields, mysql_fetch_lengths(page)};
    if (!ValidKey(row)) return Fail(NotANumber("numbers", "RecID", row));
    const bool hasImage = !row.Null(kNumbersImage);
    const std::size_t escaped = hasImage ? EscapeImage(row.Text(kNumbersImage)) : 0;
    // The next page reads again a row that does not fit; the first always fits.
    if (taken > 0 && hasImage && images.size() + escaped + 10 >= kStatementBound) break;
    if (taken > 0) numbers += ",\n";
    if (!AppendValues(numbers, newDb_, "numbers", kNumbersColumns, row, error)) return Fail(error);
    if (hasImage) {
      if (anyImage_) images += ",\n";
      anyImage_ = true;
      images += '(';
      images += row.Text(kKey);
      images += ",'";
      images.append(imageBuffer_.data(), escaped);
      images += "')";
    }
    lastKey = row.Text(kKey);
    ++taken;
  }
  numbers += ';';
  images += ';';
  return true;
}

bool Copier::WriteNumbersPage() {
  if (!Execute("START TRANSACTION")) return false;
  if (!Execute(numbersSql_)) return Rollback(), false;
  if (anyImage_ && mysql_real_query(newDb_, imagesSql_.data(), imagesSql_.size()) != 0) {
    FailOn(newDb_);
    WriteFileBytes(refusedImagesFile_, imagesSql_);
    Rollback();
    return false;
  }
  if (!Execute("COMMIT")) return Rollback(), false;
  return true;
}

bool Copier::CopyCheckListRow(MYSQL_ROW fields, const unsigned long* lengths, AnsiString& cursor) {
  const Row row{fields, lengths};
  AnsiString sql, error;
  if (!RowInsert(newDb_, "regnumbers", kCheckListColumns, row, sql, error)) return Fail(error);
  const bool hasImage = !row.Null(kCheckListImage);
  AnsiString stretch;
  if (hasImage && !PlainValue(row, kCheckListImageStretch, stretch))
    return Fail(NotANumber("regimages", "Stretch", row));

  if (!Execute("START TRANSACTION")) return false;
  if (!Execute(sql)) return Rollback(), false;
  if (hasImage) {
    AnsiString image =
        "INSERT INTO regimages (RecID,Image,Stretch) VALUES (" + std::to_string(mysql_insert_id(newDb_)) + ",";
    AppendQuoted(image, newDb_, row.Text(kCheckListImage));
    image += "," + stretch + ");";
    if (!Execute(image)) return Rollback(), false;
  }
  if (!Execute("COMMIT")) return Rollback(), false;
  cursor = row.Text(kKey);
  return true;
}

bool Copier::CopyGroupRow(MYSQL_ROW fields, const unsigned long* lengths, AnsiString& cursor) {
  const Row row{fields, lengths};
  AnsiString sql, error;
  if (!RowInsert(newDb_, "groups", kGroupsColumns, row, sql, error)) return Fail(error);
  if (!Execute(sql)) return false;
  cursor = row.Text(kKey);
  return true;
}

std::size_t Copier::EscapeImage(std::string_view image) {
  const std::size_t need = 2 * image.size() + 1;
  if (imageBuffer_.size() < need) imageBuffer_.resize(need);
  return mysql_real_escape_string(newDb_, imageBuffer_.data(), image.data() ? image.data() : "", image.size());
}

}  // namespace old_database
