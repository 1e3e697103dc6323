// The tables of the schema and the statements that create and extend them.
#include <algorithm>
#include <stdexcept>

#include "foundation/Zemtar_schema.h"

namespace zemtar_schema {
namespace {

// clang-format off
constexpr TColumnDef kNumbers[] = {
    {"RecID", "INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY", "ID записи"},
    {"Channel", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Номер канала распознания"},
    {"DateTime", "DOUBLE NOT NULL DEFAULT 0", "Дата/время регистрации номера"},
    {"NumberShow", "CHAR(32) NOT NULL DEFAULT ''", "Отображаемый автомобильный номер"},
    {"Number", "CHAR(32) NOT NULL", "Распознанный автомобильный номер"},
    {"NumberHash", "BIGINT NOT NULL DEFAULT 0", "Хэш-сумма номера"},
    {"Camera", "SMALLINT UNSIGNED NOT NULL DEFAULT 0", "Номер камеры"},
    {"Type", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Тип авт. номера"},
    {"Direction", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Направ. движения в кадре (0 - вверх, 1- вниз)"},
    {"StayTime", "MEDIUMINT UNSIGNED NOT NULL DEFAULT 0", "Время нахождения авт. на территории, мин"},
    {"Passed", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг пропуска авт. на территорию"},
    {"InList", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Признак присутствия номера в списке сверки"},
    {"Status", "CHAR(32) NOT NULL", "Служебная информация"},
    {"ImageSize", "INT UNSIGNED NOT NULL DEFAULT 0", "Размер jpeg-изображения, соответствующего записи, в кб"},
    {"NumPlateX", "MEDIUMINT UNSIGNED NOT NULL DEFAULT 0", "X-координата левого верхнего угла пластины номера в изображении"},
    {"NumPlateY", "MEDIUMINT UNSIGNED NOT NULL DEFAULT 0", "Y-координата левого верхнего угла пластины номера в изображении"},
    {"NumPlateWidth", "MEDIUMINT UNSIGNED NOT NULL DEFAULT 0", "Ширина пластины номера в изображении"},
    {"NumPlateHeight", "MEDIUMINT UNSIGNED NOT NULL DEFAULT 0", "Высота пластины номера в изображении"},
    {"NumberQual", "CHAR(32) NOT NULL", "Качество распознавания автомобильного номера"},
    {"NumberCount", "SMALLINT UNSIGNED NOT NULL DEFAULT 0", "Количество распознаваний этого номера"},
    {"Velocity", "FLOAT NOT NULL DEFAULT 0", "Измеренная скорость автомобиля"},
    {"VelocityLimit", "SMALLINT UNSIGNED NOT NULL DEFAULT 0", "Ограничение скорости на момент измерения"},
    {"GroupID", "INT NOT NULL DEFAULT -1", "ID группы, к которой относится номер"},
    {"Description", "TEXT(1024) NOT NULL", "Описание номера автомобиля из списка сверки"},
    {"RegNumID", "INT NOT NULL DEFAULT -1", "Идентификатор записи в списке сверки"},
    {"UserID", "INT NOT NULL DEFAULT -1", "ID пользователя, при котором был распознан и обработан номер"},
};

// RecID has no AUTO_INCREMENT and no default, so every insert into images must supply it. Each
// definition is pasted verbatim into both CREATE TABLE and ALTER TABLE statements.
constexpr TColumnDef kImages[] = {
    {"RecID", "INT UNSIGNED NOT NULL PRIMARY KEY", "ID записи"},
    {"Image", "MEDIUMBLOB NOT NULL", "JPEG-Изображение"},
};

// Holds ExtEvent, OwnerID and ExtEventChanList, which the schema upgrade adds to older databases
// through AddColumnStatement. That lookup is by name, so renaming or removing one of them makes
// the upgrade throw std::logic_error.
constexpr TColumnDef kRegnumbers[] = {
    {"RecID", "INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY", "ID записи"},
    {"Number", "CHAR(32) NOT NULL", "Сверяемый номер автмобиля"},
    {"Direction", "TINYINT NOT NULL DEFAULT 0", "Направ. движения в кадре (0 - вверх, 1- вниз)"},
    {"Type", "TINYINT NOT NULL DEFAULT 0", "Тип авт. номера"},
    {"Agree", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг подтверждения пропуска"},
    {"Alarm", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг тревоги при обнаружении номера"},
    {"Description", "TEXT(1024) NOT NULL", "Описание номера автмобиля"},
    {"ImageSize", "INT UNSIGNED NOT NULL DEFAULT 0", "Размер jpeg-изображения, соответствующего записи, в кб"},
    {"Stretch", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг растягивания изображения в окне его вывода"},
    {"GroupID", "INT NOT NULL DEFAULT -1", "ID группы, к которой относится номер"},
    {"OwnerID", "INT NOT NULL DEFAULT -1", "ID владельца автомобиля из списка"},
    {"DateTime", "DOUBLE NOT NULL DEFAULT 0", "Дата/время добавления/изменения номера"},
    {"ExpireDateTime", "DOUBLE DEFAULT 0", "Дата/время аннулирования разрешения на проезд номера"},
    {"Active", "TINYINT UNSIGNED NOT NULL DEFAULT 1", "Флаг, активна ли сейчас данная запись"},
    {"Temporary", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг, временно ли занесён в список номер (убрать ли при выезде)"},
    {"ChanList", "TEXT(1024) NOT NULL", "Список номеров разрешённых/запрещённых каналов рапознавания (проездов)"},
    {"ExtEvent", "INT UNSIGNED NOT NULL DEFAULT 0", "Номер внешнего события для автомобиля в списке"},
    {"ExtEventChanList", "TEXT(1024) NOT NULL", "Список номеров каналов, для которых будет отправка внешнего события"},
    {"UserID", "INT NOT NULL DEFAULT -1", "ID пользователя, который последний раз редактировал запись номера"},
};

// Same key rule as images, with the extra Stretch flag.
constexpr TColumnDef kRegimages[] = {
    {"RecID", "INT UNSIGNED NOT NULL PRIMARY KEY", "ID записи"},
    {"Image", "MEDIUMBLOB NOT NULL", "JPEG-Изображение"},
    {"Stretch", "TINYINT UNSIGNED NOT NULL DEFAULT 0", "Флаг растягивания изображения в окне его вывода"},
};

// ExtEvent and ExtEventChanList are also added here by the upgrade, so their names must stay as
// they are.
constexpr TColumnDef kGroups[] = {
    {"RecID", "INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY", "ID записи"},
    {"Name", "CHAR(255) NOT NULL", "Название группы"},
    {"Schedule", "BLOB NOT NULL", "Структура разрешенного расписания"},
    {"ExtEvent", "INT UNSIGNED NOT NULL DEFAULT 0", "Номер внешнего события для автомобилей из группы"},
    {"ExtEventChanList", "TEXT(1024) NOT NULL", "Список номеров каналов, для которых будет отправка внешнего события"},
    {"ChanList", "TEXT(1024) NOT NULL", "Список номеров разрешённых/запрещённых каналов рапознавания (проездов)"},
};

// An upgrade of a schema with no version row drops users and recreates it from these definitions,
// so a change here shapes both new and rebuilt tables.
constexpr TColumnDef kUsers[] = {
    {"RecID", "INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY", "ID записи"},
    {"Name", "CHAR(255) NOT NULL", "Имя пользователя (логин)"},
    {"Password", "CHAR(255) NOT NULL", "Пароль"},
    {"Description", "TEXT(1024) NOT NULL", "Текстовое описание пользователя для его идентификации"},
    {"Permissions", "BLOB NOT NULL", "Структура разрешений и прав для пользователя"},
};

// Holds the version row: the check reads DBVersion and inserts or updates ZemtarVersion and
// DBVersion; both default to -1.
constexpr TColumnDef kGlobparams[] = {
    {"RecID", "INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY", "ID записи"},
    {"ZemtarVersion", "INT NOT NULL DEFAULT -1", "Версия Zemtar, из которой была создана эта БД"},
    {"DBVersion", "INT NOT NULL DEFAULT -1", "Версия структуры БД"},
    {"WrittenKb", "INT UNSIGNED NOT NULL DEFAULT 0", "Сколько килобайт было записано в БД"},
    {"Data", "BLOB", "Зарезервировано для дополнительных глобальных данных"},
};
// clang-format on

constexpr TTableDef kTables[] = {
    {"numbers", kNumbers}, {"images", kImages}, {"regnumbers", kRegnumbers}, {"regimages", kRegimages},
    {"groups", kGroups},   {"users", kUsers},   {"globparams", kGlobparams},
};

// Looks a table up by its exact, case-sensitive name. An unknown name such as "Numbers" throws
// std::logic_error, a programming error rather than a server failure.
const TTableDef& Table(std::string_view name) {
  const auto it = std::ranges::find(kTables, name, &TTableDef::name);
  if (it == std::end(kTables)) throw std::logic_error("no table " + std::string(name));
  return *it;
}

// Builds one column clause, e.g. `Name` CHAR(255) NOT NULL COMMENT '...'. The comment is converted
// from UTF-8 to code page 1251 to match the connection's SET NAMES cp1251. It is put between
// single quotes as it stands, so no comment may contain one.
AnsiString ColumnText(const TColumnDef& c) {
  return "`" + std::string(c.name) + "` " + std::string(c.definition) + " COMMENT '" + Cp(c.comment) + "'";
}

}  // namespace

// A view of the static array in creation order, valid for the whole run.
std::span<const TTableDef> Tables() { return kTables; }

// IF NOT EXISTS leaves an existing table untouched, so this never changes the columns of a table
// already present; AddColumnStatement does that.
AnsiString CreateTableStatement(std::string_view table) {
  const TTableDef& t = Table(table);
  AnsiString sql = "CREATE TABLE IF NOT EXISTS `" + std::string(SchemaName) + "`.`" + std::string(t.name) + "` (\n";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    // The separator goes before every column but the first, so no trailing comma precedes the
    // closing parenthesis.
    if (i > 0) sql += ",\n";
    sql += ColumnText(t.columns[i]);
  }
  // The statement of numbers has always closed on the line of its last column.
  if (t.name != "numbers") sql += "\n";
  // For images the result is "CREATE TABLE IF NOT EXISTS `ZemtarDB`.`images` (\n`RecID`
  // ...,\n`Image` ...\n) ENGINE = InnoDB;"; for numbers the parenthesis follows the last comment
  // on the same line.
  return sql + ") ENGINE = InnoDB;";
}

// The table name is neither schema-qualified nor backquoted, so the statement acts on the
// connection's current schema set by USE.
AnsiString AddColumnStatement(std::string_view table, std::string_view column) {
  const TTableDef& t = Table(table);
  const auto c = std::ranges::find(t.columns, column, &TColumnDef::name);
  // Also a programming error: the column must be listed in that table's definitions.
  if (c == t.columns.end()) throw std::logic_error("no column " + std::string(column));
  // Without FIRST or AFTER the server appends the column at the end; ("groups", "ExtEvent") gives
  // "ALTER TABLE groups ADD `ExtEvent` INT UNSIGNED NOT NULL DEFAULT 0 COMMENT '...';".
  return "ALTER TABLE " + std::string(t.name) + " ADD " + ColumnText(*c) + ";";
}

}  // namespace zemtar_schema
