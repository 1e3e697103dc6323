// The schema check: creation of an empty schema, upgrade of an older one and
// its version row.
#include "foundation/Zemtar_schema.h"

#include <memory>

#include "foundation/Zemtar_mysql.h"
#include "foundation/Zemtar_showdebug.h"
#include "platform/IniFile.h"

namespace zemtar_schema {
namespace {

constexpr unsigned kNoSuchTable = 1146;

using Result = std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)>;

AnsiString Quoted(const AnsiString& text) { return "\"" + text + "\""; }

SchemaCheckNotice*& Notice() {
  static SchemaCheckNotice* notice = nullptr;
  return notice;
}

// The schema is of a product version that this check cannot upgrade.
void ShowConversionWarning() {
  SchemaCheckNotice* notice = Notice();
  if (!notice) return;
  notice->ShowWarning(Cp("Обнаружена попытка подключить БД, созданную в Zemtarверсии 1.8.8 или старее. "
                         "Необходимо выполнить конвертацию БД, либо можно создатьновую БД и сделать экспорт/импорт ") +
                      Quoted(Cp("Cписка сверки")) + ".");
}

// The statements of one check on one connection; every failure is logged
// with the statement it concerns.
class SchemaSession {
 public:
  SchemaSession(MYSQL* conn, int slot) : conn_(conn), slot_(slot) {}

  void LogFailure(const AnsiString& shown) const {
    ShowDebug(slot_, 0,
              Quoted(mysql_error(conn_)) + " in OpenDBConnection() while mysql_query( " + Quoted(shown) + ")");
  }

  bool Send(const AnsiString& sql) { return Send(sql, sql); }
  bool Send(const AnsiString& sql, const AnsiString& shown) {
    if (mysql_query(conn_, sql.c_str()) == 0) return true;
    LogFailure(shown);
    return false;
  }

  // A query whose rows are wanted; null (and logged) on failure, unless the
  // server's error is `tolerated`.
  Result Select(const AnsiString& sql, unsigned tolerated = 0) {
    if (mysql_query(conn_, sql.c_str()) == 0) {
      Result result(mysql_store_result(conn_), &mysql_free_result);
      if (result) return result;
    }
    if (mysql_errno(conn_) != tolerated) LogFailure(sql);
    return Result(nullptr, &mysql_free_result);
  }

  unsigned LastErrorNumber() const { return mysql_errno(conn_); }

  bool Create(std::string_view table) {
    return Send(CreateTableStatement(table), "CREATE TABLE `" + std::string(table) + "`  ");
  }

  void AddColumn(std::string_view table, std::string_view column) { Send(AddColumnStatement(table, column)); }

  // Drops a table and creates it afresh; only a failed creation fails.
  bool Recreate(std::string_view table) {
    if (!Send("DROP TABLE " + std::string(table) + ";")) return true;
    return Create(table);
  }

 private:
  MYSQL* conn_;
  int slot_;
};

enum class Existence { Exists, Absent, Failed };

// Only the server's "table does not exist" says that the schema is absent;
// any other error must not pass for it.
Existence TestExistence(SchemaSession& s) {
  if (s.Select("SELECT COUNT(*) FROM regnumbers;", kNoSuchTable)) return Existence::Exists;
  return s.LastErrorNumber() == kNoSuchTable ? Existence::Absent : Existence::Failed;
}

bool CreateTables(SchemaSession& s) {
  for (const TTableDef& t : Tables())
    if (!s.Create(t.name)) return false;
  return true;
}

// Reads the version row into ConnectedDBVersion; sets `noVersionRow` when
// the table has none.
bool ReadVersion(SchemaSession& s, bool& noVersionRow) {
  Result result = s.Select("SELECT DBVersion FROM globparams LIMIT 1;");
  if (!result) return false;
  if (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    int version = -1;
    if (row[0] && platform::TryStrToInt(row[0], version)) ConnectedDBVersion = version;
  } else {
    noVersionRow = true;
  }
  return true;
}

bool Upgrade(SchemaSession& s, bool noVersionRow) {
  if (noVersionRow) {
    s.AddColumn("numbers", "Velocity");
    s.AddColumn("numbers", "VelocityLimit");
    s.AddColumn("regnumbers", "ExtEvent");
    s.AddColumn("regnumbers", "OwnerID");
    s.AddColumn("groups", "ExtEvent");
    if (!s.Recreate("users") || !s.Recreate("globparams")) return false;
  }
  if (ConnectedDBVersion <= ExtEventChanListDBVersion) {
    s.AddColumn("regnumbers", "ExtEventChanList");
    s.AddColumn("groups", "ExtEventChanList");
  }
  return true;
}

// A schema left without a version row would be upgraded from scratch (its
// users dropped) at the next check, so a failed insert fails the check.
bool WriteVersion(SchemaSession& s, bool dbExists, bool noVersionRow) {
  if (noVersionRow || !dbExists) {
    if (!s.Send("INSERT INTO globparams (ZemtarVersion, DBVersion) VALUES (" + std::to_string(ZemtarBuild) + ", " +
                std::to_string(CurrentDBVersion) + ");"))
      return false;
    ConnectedDBVersion = CurrentDBVersion;
  } else if (ConnectedDBVersion < CurrentDBVersion) {
    ConnectedDBVersion = UpdatedDBVersion;
    s.Send("UPDATE globparams SET ZemtarVersion=" + std::to_string(ZemtarBuild) +
           ", DBVersion=" + std::to_string(UpdatedDBVersion) + ";");
  }
  return true;
}

}  // namespace

bool CheckSchema(MYSQL* conn, int slot) {
  SchemaSession s(conn, slot);
  const Existence existence = TestExistence(s);
  if (existence == Existence::Failed) return false;
  const bool dbExists = existence == Existence::Exists;
  if (!dbExists && !CreateTables(s)) return false;

  ConnectedDBVersion = -1;
  bool noVersionRow = false;
  if (dbExists) {
    if (!ReadVersion(s, noVersionRow)) {
      ShowConversionWarning();
      return false;
    }
    if (ConnectedDBVersion < CurrentDBVersion && !Upgrade(s, noVersionRow)) return false;
  }
  return WriteVersion(s, dbExists, noVersionRow);
}

void SetSchemaCheckNotice(SchemaCheckNotice* notice) { Notice() = notice; }
SchemaCheckNotice* CurrentSchemaCheckNotice() { return Notice(); }

}  // namespace zemtar_schema
