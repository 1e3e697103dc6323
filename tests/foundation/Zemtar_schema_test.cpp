/*
 * Tests the schema check that runs when a slot is opened with create set. Each start state is laid
 * out in an empty zemtardb with the owner's privileges narrowed, then one OpenDBConnection call is
 * compared with what the state expects: its result, the statements the owner's session sent after
 * SET NAMES and USE, the version read, the ERROR lines, any warning box, every table's columns,
 * the version rows and the user count. Expected columns come from kCurrentSchema edited by a
 * Schema difference, and statements are compared in summarised form. A second test reruns the
 * clean upgrades and checks that the rerun only reads.
 */
#include "foundation/Zemtar_schema.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "foundation/Zemtar_mysql.h"
#include "tests/foundation/ZemtarDbTest.h"

namespace {

using Strings = std::vector<std::string>;

// The product's tables as the server describes them: column, type, null,
// default, extra, key, comment (code page 1251 on the wire, UTF-8 here).
constexpr const char* kCurrentSchema = R"(
numbers.RecID | int(10) unsigned | NO | (none) | auto_increment | PRI | ID записи
numbers.Channel | tinyint(3) unsigned | NO | 0 |  |  | Номер канала распознания
numbers.DateTime | double | NO | 0 |  |  | Дата/время регистрации номера
numbers.NumberShow | char(32) | NO | '' |  |  | Отображаемый автомобильный номер
numbers.Number | char(32) | NO | (none) |  |  | Распознанный автомобильный номер
numbers.NumberHash | bigint(20) | NO | 0 |  |  | Хэш-сумма номера
numbers.Camera | smallint(5) unsigned | NO | 0 |  |  | Номер камеры
numbers.Type | tinyint(3) unsigned | NO | 0 |  |  | Тип авт. номера
numbers.Direction | tinyint(3) unsigned | NO | 0 |  |  | Направ. движения в кадре (0 - вверх, 1- вниз)
numbers.StayTime | mediumint(8) unsigned | NO | 0 |  |  | Время нахождения авт. на территории, мин
numbers.Passed | tinyint(3) unsigned | NO | 0 |  |  | Флаг пропуска авт. на территорию
numbers.InList | tinyint(3) unsigned | NO | 0 |  |  | Признак присутствия номера в списке сверки
numbers.Status | char(32) | NO | (none) |  |  | Служебная информация
numbers.ImageSize | int(10) unsigned | NO | 0 |  |  | Размер jpeg-изображения, соответствующего записи, в кб
numbers.NumPlateX | mediumint(8) unsigned | NO | 0 |  |  | X-координата левого верхнего угла пластины номера в изображении
numbers.NumPlateY | mediumint(8) unsigned | NO | 0 |  |  | Y-координата левого верхнего угла пластины номера в изображении
numbers.NumPlateWidth | mediumint(8) unsigned | NO | 0 |  |  | Ширина пластины номера в изображении
numbers.NumPlateHeight | mediumint(8) unsigned | NO | 0 |  |  | Высота пластины номера в изображении
numbers.NumberQual | char(32) | NO | (none) |  |  | Качество распознавания автомобильного номера
numbers.NumberCount | smallint(5) unsigned | NO | 0 |  |  | Количество распознаваний этого номера
numbers.Velocity | float | NO | 0 |  |  | Измеренная скорость автомобиля
numbers.VelocityLimit | smallint(5) unsigned | NO | 0 |  |  | Ограничение скорости на момент измерения
numbers.GroupID | int(11) | NO | -1 |  |  | ID группы, к которой относится номер
numbers.Description | text | NO | (none) |  |  | Описание номера автомобиля из списка сверки
numbers.RegNumID | int(11) | NO | -1 |  |  | Идентификатор записи в списке сверки
numbers.UserID | int(11) | NO | -1 |  |  | ID пользователя, при котором был распознан и обработан номер
images.RecID | int(10) unsigned | NO | (none) |  | PRI | ID записи
images.Image | mediumblob | NO | (none) |  |  | JPEG-Изображение
regnumbers.RecID | int(10) unsigned | NO | (none) | auto_increment | PRI | ID записи
regnumbers.Number | char(32) | NO | (none) |  |  | Сверяемый номер автмобиля
regnumbers.Direction | tinyint(4) | NO | 0 |  |  | Направ. движения в кадре (0 - вверх, 1- вниз)
regnumbers.Type | tinyint(4) | NO | 0 |  |  | Тип авт. номера
regnumbers.Agree | tinyint(3) unsigned | NO | 0 |  |  | Флаг подтверждения пропуска
regnumbers.Alarm | tinyint(3) unsigned | NO | 0 |  |  | Флаг тревоги при обнаружении номера
regnumbers.Description | text | NO | (none) |  |  | Описание номера автмобиля
regnumbers.ImageSize | int(10) unsigned | NO | 0 |  |  | Размер jpeg-изображения, соответствующего записи, в кб
regnumbers.Stretch | tinyint(3) unsigned | NO | 0 |  |  | Флаг растягивания изображения в окне его вывода
regnumbers.GroupID | int(11) | NO | -1 |  |  | ID группы, к которой относится номер
regnumbers.OwnerID | int(11) | NO | -1 |  |  | ID владельца автомобиля из списка
regnumbers.DateTime | double | NO | 0 |  |  | Дата/время добавления/изменения номера
regnumbers.ExpireDateTime | double | YES | 0 |  |  | Дата/время аннулирования разрешения на проезд номера
regnumbers.Active | tinyint(3) unsigned | NO | 1 |  |  | Флаг, активна ли сейчас данная запись
regnumbers.Temporary | tinyint(3) unsigned | NO | 0 |  |  | Флаг, временно ли занесён в список номер (убрать ли при выезде)
regnumbers.ChanList | text | NO | (none) |  |  | Список номеров разрешённых/запрещённых каналов рапознавания (проездов)
regnumbers.ExtEvent | int(10) unsigned | NO | 0 |  |  | Номер внешнего события для автомобиля в списке
regnumbers.ExtEventChanList | text | NO | (none) |  |  | Список номеров каналов, для которых будет отправка внешнего события
regnumbers.UserID | int(11) | NO | -1 |  |  | ID пользователя, который последний раз редактировал запись номера
regimages.RecID | int(10) unsigned | NO | (none) |  | PRI | ID записи
regimages.Image | mediumblob | NO | (none) |  |  | JPEG-Изображение
regimages.Stretch | tinyint(3) unsigned | NO | 0 |  |  | Флаг растягивания изображения в окне его вывода
groups.RecID | int(10) unsigned | NO | (none) | auto_increment | PRI | ID записи
groups.Name | char(255) | NO | (none) |  |  | Название группы
groups.Schedule | blob | NO | (none) |  |  | Структура разрешенного расписания
groups.ExtEvent | int(10) unsigned | NO | 0 |  |  | Номер внешнего события для автомобилей из группы
groups.ExtEventChanList | text | NO | (none) |  |  | Список номеров каналов, для которых будет отправка внешнего события
groups.ChanList | text | NO | (none) |  |  | Список номеров разрешённых/запрещённых каналов рапознавания (проездов)
users.RecID | int(10) unsigned | NO | (none) | auto_increment | PRI | ID записи
users.Name | char(255) | NO | (none) |  |  | Имя пользователя (логин)
users.Password | char(255) | NO | (none) |  |  | Пароль
users.Description | text | NO | (none) |  |  | Текстовое описание пользователя для его идентификации
users.Permissions | blob | NO | (none) |  |  | Структура разрешений и прав для пользователя
globparams.RecID | int(10) unsigned | NO | (none) | auto_increment | PRI | ID записи
globparams.ZemtarVersion | int(11) | NO | -1 |  |  | Версия Zemtar, из которой была создана эта БД
globparams.DBVersion | int(11) | NO | -1 |  |  | Версия структуры БД
globparams.WrittenKb | int(10) unsigned | NO | 0 |  |  | Сколько килобайт было записано в БД
globparams.Data | blob | YES | NULL |  |  | Зарезервировано для дополнительных глобальных данных)";

// Describe walks tables in this order, and the check creates them in this order too, as kCreateAll
// shows.
const Strings kAllTables = {"numbers", "images", "regnumbers", "regimages", "groups", "users", "globparams"};

// table -> its columns' descriptions ("column | type | ..."), in order.
using Described = std::map<std::string, Strings>;

// A schema as a difference from the current one.
struct Schema {
  // Tables not present at all; any of their columns named below are ignored.
  Strings missingTables = {};
  Strings missingColumns = {};   // "table.column"
  Strings appendedColumns = {};  // moved to the end of their table, in this order
};

// Builds the columns expected for a schema. Each line of kCurrentSchema is keyed by its
// "table.column" name, the text up to the first space, and stored without the "table." prefix,
// converted to code page 1251 for comparison with Columns. Columns keep kCurrentSchema's order,
// missing and appended ones dropped, then appended columns follow in their list's order: with
// kExtEventChanLists appended, regnumbers ends UserID, ExtEventChanList. A missing table gets no
// entry.
Described Describe(const Schema& schema) {
  std::map<std::string, Strings> columns;  // "table.column" lines by table
  std::map<std::string, std::string> line;
  std::istringstream in(kCurrentSchema);
  for (std::string l; std::getline(in, l);) {
    if (l.empty()) continue;
    const std::string name = l.substr(0, l.find(' '));
    columns[name.substr(0, name.find('.'))].push_back(name);
    line[name] = platform::Utf8ToCp1251(l.substr(l.find('.') + 1));
  }
  const auto listed = [](const Strings& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
  };
  Described out;
  for (const std::string& table : kAllTables) {
    if (listed(schema.missingTables, table)) continue;
    Strings& described = out[table];
    for (const std::string& c : columns[table])
      if (!listed(schema.missingColumns, c) && !listed(schema.appendedColumns, c)) described.push_back(line[c]);
    for (const std::string& c : schema.appendedColumns)
      if (c.starts_with(table + ".")) described.push_back(line[c]);
  }
  return out;
}

// A statement's first line; a column addition up to its column's name. The
// server's log drops a statement's closing semicolon, so a summary has none.
std::string Summary(const std::string& text) {
  static const std::regex addition("ALTER TABLE \\w+ ADD `\\w+`");
  std::string s = text.substr(0, text.find('\n'));
  if (s.ends_with(';')) s.pop_back();
  std::smatch m;
  // A column addition spanning several lines becomes "ALTER TABLE numbers ADD `Velocity` ...": the
  // text before the match, such as a log line's quoted prefix, is kept and the column's definition
  // is dropped.
  if (std::regex_search(s, m, addition)) s = m.prefix().str() + m.str() + " ...";
  return s;
}

Strings Summaries(const Strings& texts) {
  Strings out;
  for (const auto& t : texts) out.push_back(Summary(t));
  return out;
}

// The whole ERROR message for a statement the server rejected, quoting the statement as sent; a
// logged statement keeps its semicolon.
std::string Fails(const std::string& error, const std::string& statement) {
  return "\"" + error + "\" in OpenDBConnection() while mysql_query( \"" + statement + "\")";
}
// The summary of a logged duplicate-column failure, in the form Summary cuts it to.
std::string AdditionFails(const std::string& table, const std::string& column) {
  return "\"Duplicate column name '" + column + "'\" in OpenDBConnection() while mysql_query( \"ALTER TABLE " + table +
         " ADD `" + column + "` ...";
}
// The server's text for a command the owner lacks the privilege for on one table.
std::string Denied(const std::string& command, const std::string& table) {
  return command + " command denied to user '" + ZemtarDbTest::kOwnerUser + "'@'localhost' for table `zemtardb`.`" +
         table + "`";
}
// A create statement's first line, as Summary leaves it; a refused create is logged differently,
// as "CREATE TABLE `name`  ".
std::string Create(const std::string& table) { return "CREATE TABLE IF NOT EXISTS `ZemtarDB`.`" + table + "` ("; }
std::string Add(const std::string& table, const std::string& column) {
  return "ALTER TABLE " + table + " ADD `" + column + "` ...";
}

const std::string kExistence = "SELECT COUNT(*) FROM regnumbers;";
const std::string kVersionQuery = "SELECT DBVersion FROM globparams LIMIT 1;";
const std::string kInsert = "INSERT INTO globparams (ZemtarVersion, DBVersion) VALUES (190051, 20170209);";
// The upgrade for older versions stamps DBVersion 20161101, not the 20170209 of a fresh insert,
// and has no WHERE, so it rewrites every version row.
const std::string kUpdate = "UPDATE globparams SET ZemtarVersion=190051, DBVersion=20161101;";
const std::string kDropUsers = "DROP TABLE users;";
const std::string kDropGlobparams = "DROP TABLE globparams;";

Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Strings kCreateAll = {Create("numbers"), Create("images"), Create("regnumbers"), Create("regimages"),
                            Create("groups"),  Create("users"),  Create("globparams")};
// The fixed sequence for tables with no version row: five column additions, users and globparams
// dropped and recreated, then the two ExtEventChanList additions. Each ADD fails on a column that
// already exists, and users loses its rows.
const Strings kUpgradeWithoutVersionRow = {Add("numbers", "Velocity"),
                                           Add("numbers", "VelocityLimit"),
                                           Add("regnumbers", "ExtEvent"),
                                           Add("regnumbers", "OwnerID"),
                                           Add("groups", "ExtEvent"),
                                           kDropUsers,
                                           Create("users"),
                                           kDropGlobparams,
                                           Create("globparams"),
                                           Add("regnumbers", "ExtEventChanList"),
                                           Add("groups", "ExtEventChanList")};
// The columns that databases without a version row lack.
const Strings kOldColumns = {"numbers.Velocity",       "numbers.VelocityLimit",       "regnumbers.ExtEvent",
                             "regnumbers.OwnerID",     "regnumbers.ExtEventChanList", "groups.ExtEvent",
                             "groups.ExtEventChanList"};
const Strings kExtEventChanLists = {"regnumbers.ExtEventChanList", "groups.ExtEventChanList"};

// One scenario: the fields up to ownerPrivileges build the database, the rest state what a single
// check must leave behind; version -1 means ConnectedDBVersion is expected to stay -1.
struct StartState {
  const char* name;
  // The database before the check.
  Schema start = {};
  std::vector<std::pair<int, int>> versionRows = {};  // ZemtarVersion, DBVersion
  int userRows = 0;
  const char* ownerPrivileges = "ALL";
  // What the check does.
  bool result = true;
  Strings statements = {};  // after SET NAMES and USE, summarised
  int version = -1;
  Strings logs = {};  // summarised
  bool warning = false;
  Schema after = {};
  Strings globparams = {};  // "ZemtarVersion DBVersion WrittenKb Data"
  int usersAfter = 0;       // -1: no table
};

// Notable cases: with two version rows the UPDATE rewrites both; a 20161014 schema gets its two
// ExtEventChanList columns and is reported as 20161101; when every old column exists each ADD is
// logged as a duplicate and the check still succeeds; a failed DROP of users is logged, the users
// CREATE is skipped and the check carries on; a failed version query fails the check and shows the
// warning; a missing regnumbers counts as no schema, so all tables are created IF NOT EXISTS and a
// second version row is added.
const StartState kStartStates[] = {
    {.name = "empty schema",
     .start = {.missingTables = kAllTables},
     .statements = Concat({{kExistence}, kCreateAll, {kInsert}}),
     .version = 20170209,
     .globparams = {"190051 20170209 0 NULL"}},
    {.name = "version 20170209",
     .versionRows = {{180000, 20170209}},
     .userRows = 2,
     .statements = {kExistence, kVersionQuery},
     .version = 20170209,
     .globparams = {"180000 20170209 0 NULL"},
     .usersAfter = 2},
    {.name = "version 20161101, two rows",
     .versionRows = {{185000, 20161101}, {170000, 20150101}},
     .userRows = 2,
     .statements = {kExistence, kVersionQuery, kUpdate},
     .version = 20161101,
     .globparams = {"190051 20161101 0 NULL", "190051 20161101 0 NULL"},
     .usersAfter = 2},
    {.name = "version 20161014",
     .start = {.missingColumns = kExtEventChanLists},
     .versionRows = {{180000, 20161014}},
     .userRows = 2,
     .statements = {kExistence, kVersionQuery, Add("regnumbers", "ExtEventChanList"), Add("groups", "ExtEventChanList"),
                    kUpdate},
     .version = 20161101,
     .after = {.appendedColumns = kExtEventChanLists},
     .globparams = {"190051 20161101 0 NULL"},
     .usersAfter = 2},
    {.name = "no version row, old columns, rows in users",
     .start = {.missingColumns = kOldColumns},
     .userRows = 2,
     .statements = Concat({{kExistence, kVersionQuery}, kUpgradeWithoutVersionRow, {kInsert}}),
     .version = 20170209,
     .after = {.appendedColumns = kOldColumns},
     .globparams = {"190051 20170209 0 NULL"}},
    {.name = "no version row, current columns",
     .userRows = 1,
     .statements = Concat({{kExistence, kVersionQuery}, kUpgradeWithoutVersionRow, {kInsert}}),
     .version = 20170209,
     .logs = {AdditionFails("numbers", "Velocity"), AdditionFails("numbers", "VelocityLimit"),
              AdditionFails("regnumbers", "ExtEvent"), AdditionFails("regnumbers", "OwnerID"),
              AdditionFails("groups", "ExtEvent"), AdditionFails("regnumbers", "ExtEventChanList"),
              AdditionFails("groups", "ExtEventChanList")},
     .globparams = {"190051 20170209 0 NULL"}},
    {.name = "no version row, users missing",
     .start = {.missingTables = {"users"}, .missingColumns = kOldColumns},
     .statements = Concat(
         {{kExistence, kVersionQuery},
          {Add("numbers", "Velocity"), Add("numbers", "VelocityLimit"), Add("regnumbers", "ExtEvent"),
           Add("regnumbers", "OwnerID"), Add("groups", "ExtEvent"), kDropUsers, kDropGlobparams, Create("globparams"),
           Add("regnumbers", "ExtEventChanList"), Add("groups", "ExtEventChanList"), kInsert}}),
     .version = 20170209,
     .logs = {Fails("Unknown table 'zemtardb.users'", kDropUsers)},
     .after = {.missingTables = {"users"}, .appendedColumns = kOldColumns},
     .globparams = {"190051 20170209 0 NULL"},
     .usersAfter = -1},
    {.name = "globparams without DBVersion",
     .start = {.missingColumns = {"globparams.DBVersion"}},
     .versionRows = {{180000, 0}},
     .userRows = 1,
     .result = false,
     .statements = {kExistence, kVersionQuery},
     .logs = {Fails("Unknown column 'DBVersion' in 'SELECT'", kVersionQuery)},
     .warning = true,
     .after = {.missingColumns = {"globparams.DBVersion"}},
     .globparams = {"180000 0 NULL"},
     .usersAfter = 1},
    {.name = "globparams missing",
     .start = {.missingTables = {"globparams"}},
     .userRows = 1,
     .result = false,
     .statements = {kExistence, kVersionQuery},
     .logs = {Fails("Table 'zemtardb.globparams' doesn't exist", kVersionQuery)},
     .warning = true,
     .after = {.missingTables = {"globparams"}},
     .usersAfter = 1},
    {.name = "regnumbers missing",
     .start = {.missingTables = {"regnumbers"}},
     .versionRows = {{180000, 20170209}},
     .userRows = 1,
     .statements = Concat({{kExistence}, kCreateAll, {kInsert}}),
     .version = 20170209,
     .globparams = {"180000 20170209 0 NULL", "190051 20170209 0 NULL"},
     .usersAfter = 1},
    // Only "no such table" means an absent schema: a refused existence test
    // must not create the tables and add a second version row.
    {.name = "existence test refused",
     .versionRows = {{180000, 20170209}},
     .ownerPrivileges = "CREATE, ALTER, DROP, INSERT, UPDATE",
     .result = false,
     .statements = {kExistence},
     .logs = {Fails(Denied("SELECT", "regnumbers"), kExistence)},
     .globparams = {"180000 20170209 0 NULL"}},
    {.name = "creation refused",
     .start = {.missingTables = kAllTables},
     .ownerPrivileges = "SELECT, INSERT",
     .result = false,
     .statements = {kExistence, Create("numbers")},
     .logs = {Fails(Denied("CREATE", "numbers"), "CREATE TABLE `numbers`  ")},
     .after = {.missingTables = kAllTables},
     .usersAfter = -1},
    // Without its version row the next check would drop users again.
    {.name = "version row insert refused",
     .start = {.missingTables = kAllTables},
     .ownerPrivileges = "CREATE, ALTER, DROP, SELECT, UPDATE",
     .result = false,
     .statements = Concat({{kExistence}, kCreateAll, {kInsert}}),
     .logs = {Fails(Denied("INSERT", "globparams"), kInsert)}},
    {.name = "no version row, users not re-created",
     .start = {.missingColumns = kOldColumns},
     .userRows = 1,
     .ownerPrivileges = "SELECT, INSERT, UPDATE, ALTER, DROP",
     .result = false,
     .statements = {kExistence, kVersionQuery, Add("numbers", "Velocity"), Add("numbers", "VelocityLimit"),
                    Add("regnumbers", "ExtEvent"), Add("regnumbers", "OwnerID"), Add("groups", "ExtEvent"), kDropUsers,
                    Create("users")},
     .logs = {Fails(Denied("CREATE", "users"), "CREATE TABLE `users`  ")},
     .after = {.missingTables = {"users"},
               .missingColumns = kExtEventChanLists,
               .appendedColumns = {"numbers.Velocity", "numbers.VelocityLimit", "regnumbers.ExtEvent",
                                   "regnumbers.OwnerID", "groups.ExtEvent"}},
     .usersAfter = -1},
};

class SchemaCheckTest : public ZemtarDbTest {
 protected:
  // Lays out the start state in the empty schema folder.
  void LayOut(const StartState& s) {
    for (const std::string& table : kAllTables)
      if (std::find(s.start.missingTables.begin(), s.start.missingTables.end(), table) == s.start.missingTables.end())
        server().Execute(zemtar_schema::CreateTableStatement(table));
    for (const std::string& c : s.start.missingColumns)
      server().Execute("ALTER TABLE zemtardb." + c.substr(0, c.find('.')) + " DROP COLUMN " +
                       c.substr(c.find('.') + 1));
    for (const auto& [build, version] : s.versionRows)
      server().Execute(s.start.missingColumns == Strings{"globparams.DBVersion"}
                           ? "INSERT INTO zemtardb.globparams (ZemtarVersion) VALUES (" + std::to_string(build) + ")"
                           : "INSERT INTO zemtardb.globparams (ZemtarVersion, DBVersion) VALUES (" +
                                 std::to_string(build) + ", " + std::to_string(version) + ")");
    for (int i = 0; i < s.userRows; ++i)
      server().Execute("INSERT INTO zemtardb.users (Name, Password, Description, Permissions) VALUES ('u" +
                       std::to_string(i) + "', '', '', '')");
    GrantOwner(s.ownerPrivileges);
    server().StartGeneralLog();
  }

  // Reads every column of zemtardb in the same " | "-joined layout as kCurrentSchema, a missing
  // default shown as "(none)"; the std::map orders tables by name, as Describe's map does.
  Described Columns() {
    Described out;
    for (const auto& r : server().Query(
             "SELECT TABLE_NAME, CONCAT_WS(' | ', COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, IFNULL(COLUMN_DEFAULT, "
             "'(none)'), EXTRA, COLUMN_KEY, COLUMN_COMMENT) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
             "'zemtardb' ORDER BY TABLE_NAME, ORDINAL_POSITION"))
      out[r[0]].push_back(r[1]);
    return out;
  }

  // Each row as its fields joined by single spaces, e.g. "190051 20170209 0 NULL".
  Strings Rows(const std::string& sql) {
    Strings out;
    for (const auto& r : server().Query(sql)) {
      std::string line;
      for (const auto& f : r) line += (line.empty() ? "" : " ") + f;
      out.push_back(line);
    }
    return out;
  }

  // The statements of the owner's connection after SET NAMES and USE.
  Strings CheckStatements() {
    const auto sessions = Sessions();
    if (sessions.empty()) return {};
    Strings q = sessions.front().queries;
    EXPECT_GE(q.size(), 2u);
    if (q.size() < 2) return q;
    EXPECT_EQ(q[0], "SET NAMES cp1251");
    EXPECT_EQ(q[1], "USE `ZemtarDB`");
    return Strings(q.begin() + 2, q.end());
  }
};

const AnsiString kWarning =
    Cp("Обнаружена попытка подключить БД, созданную в Zemtarверсии 1.8.8 или старее. Необходимо выполнить "
       "конвертацию БД, либо можно создатьновую БД и сделать экспорт/импорт \"Cписка сверки\".");

TEST_F(SchemaCheckTest, StartStates) {
  // The warning box's owner is compared by object name; this widget carries the name expected.
  QWidget mainWindow;
  mainWindow.setObjectName("fmMain");
  for (const StartState& s : kStartStates) {
    SCOPED_TRACE(s.name);
    StartCase();
    LayOut(s);

    // One check per state: the slot is connected exactly when the check succeeds.
    EXPECT_EQ(OpenDBConnection(0, true, 0, 1), s.result);
    EXPECT_EQ(DBConnected[0], s.result);
    const Strings sent = CheckStatements();
    EXPECT_EQ(Summaries(sent), Summaries(s.statements));
    EXPECT_EQ(ConnectedDBVersion, s.version);
    const Strings logs = LoggedErrors();
    EXPECT_EQ(Summaries(logs), s.logs);
    // A failed statement's log line quotes the whole statement sent.
    static const std::regex quoted(R"re(^".*" in OpenDBConnection\(\) while mysql_query\( "([\s\S]*)"\)$)re");
    for (const std::string& line : logs) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, quoted)) << line;
      std::string statement = m[1].str();
      if (statement.starts_with("CREATE TABLE `")) continue;  // shown by its table only
      statement.pop_back();                                   // the semicolon
      // Every other failing statement must be one the owner's session actually sent, compared
      // without the semicolon the server's log drops.
      EXPECT_NE(std::find(sent.begin(), sent.end(), statement), sent.end()) << line;
    }
    const auto boxes = dialogs->messages();
    // No box may appear unless the state expects the warning.
    ASSERT_EQ(boxes.size(), s.warning ? 1u : 0u);
    if (s.warning) {
      EXPECT_EQ(boxes[0].text, kWarning);
      EXPECT_EQ(boxes[0].caption, Cp("Предупреждение"));
      EXPECT_EQ(boxes[0].icon, vcl::MsgIcon::Warning);
      EXPECT_EQ(boxes[0].buttons, vcl::MsgButtons::Ok);
      EXPECT_EQ(boxes[0].owner, "fmMain");
    }
    EXPECT_EQ(Columns(), Describe(s.after));
    // Every table the check creates or leaves must use InnoDB.
    EXPECT_TRUE(Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'zemtardb' AND ENGINE <> "
                     "'InnoDB'")
                    .empty());
    // Version rows are compared only when globparams exists with all its columns, since Rows
    // selects DBVersion by name.
    if (s.after.missingColumns.empty() && std::find(s.after.missingTables.begin(), s.after.missingTables.end(),
                                                    "globparams") == s.after.missingTables.end()) {
      EXPECT_EQ(Rows("SELECT ZemtarVersion, DBVersion, WrittenKb, Data FROM zemtardb.globparams ORDER BY RecID"),
                s.globparams);
    }
    if (s.usersAfter >= 0) {
      EXPECT_EQ(Rows("SELECT COUNT(*) FROM zemtardb.users"), Strings{std::to_string(s.usersAfter)});
    }
  }
}

// The first check writes the version row, so the second one leaves the
// schema and its rows alone.
TEST_F(SchemaCheckTest, ASecondCheckChangesNothing) {
  for (const StartState& s : kStartStates) {
    // Only states the first check takes to 20170209 without errors take part: empty schema,
    // version 20170209, no version row with old columns, and regnumbers missing.
    if (!s.result || s.version != 20170209 || !s.logs.empty()) continue;
    SCOPED_TRACE(s.name);
    StartCase();
    LayOut(s);
    ASSERT_TRUE(OpenDBConnection(0, true, 0, 1));
    // A row added after the first check must survive the second, showing users was not dropped
    // again; hence the count of usersAfter + 1.
    server().Execute("INSERT INTO zemtardb.users (Name, Password, Description, Permissions) VALUES ('x', '', '', '')");
    const Described columns = Columns();
    // Snapshot of the first check's result, against which the second check is compared.
    const Strings globparams = Rows("SELECT * FROM zemtardb.globparams");
    server().StartGeneralLog();

    ASSERT_TRUE(OpenDBConnection(0, true, 0, 1));
    // The second check sends only the existence and version queries.
    EXPECT_EQ(Summaries(CheckStatements()), Summaries({kExistence, kVersionQuery}));
    EXPECT_EQ(ConnectedDBVersion, 20170209);
    EXPECT_EQ(Columns(), columns);
    EXPECT_EQ(Rows("SELECT * FROM zemtardb.globparams"), globparams);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM zemtardb.users"), Strings{std::to_string(s.usersAfter + 1)});
  }
}

}  // namespace
