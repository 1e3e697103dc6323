#pragma once

#include <mysql.h>

#include <span>
#include <string_view>

#include "platform/Cp1251.h"

// The product's schema ZemtarDB: its seven tables, the statements that create
// and upgrade them, and the schema check that OpenDBConnection runs.

namespace zemtar_schema {

// The current structure, written by the version row insert.
constexpr int CurrentDBVersion = 20170209;
// Written by the version update of an existing row.
constexpr int UpdatedDBVersion = 20161101;
// Databases of at most this version lack the ExtEventChanList columns.
constexpr int ExtEventChanListDBVersion = 20161014;
// The product build written into ZemtarVersion.
constexpr int ZemtarBuild = 190051;

constexpr std::string_view SchemaName = "ZemtarDB";

struct TColumnDef {
  std::string_view name;
  std::string_view definition;  // type and attributes, as the statements write them
  std::string_view comment;     // UTF-8 here; code page 1251 in the statements
};

struct TTableDef {
  std::string_view name;
  std::span<const TColumnDef> columns;
};

// numbers, images, regnumbers, regimages, groups, users, globparams: the
// order of creation.
std::span<const TTableDef> Tables();

// "CREATE TABLE IF NOT EXISTS `ZemtarDB`.`<table>` (" and the columns.
AnsiString CreateTableStatement(std::string_view table);
// "ALTER TABLE <table> ADD `<column>` <definition> COMMENT '<comment>';"
AnsiString AddColumnStatement(std::string_view table, std::string_view column);

// The schema check on a connection that talks cp1251 and uses ZemtarDB:
// creates the tables in an empty schema, upgrades an older one and keeps its
// version row, setting ConnectedDBVersion. Failures are logged with `slot` as
// channel; false when the check failed (a version that cannot be read also
// gives the conversion warning to the notice).
bool CheckSchema(MYSQL* conn, int slot);

// Where the check's warning goes. The window layer sets one (a message box
// over the main window, SchemaWarningBox); without one the warning is dropped.
class SchemaCheckNotice {
 public:
  virtual ~SchemaCheckNotice() = default;
  virtual void ShowWarning(const AnsiString& text) = 0;
};
// Installs `notice` (not owned); null removes it.
void SetSchemaCheckNotice(SchemaCheckNotice* notice);
SchemaCheckNotice* CurrentSchemaCheckNotice();

}  // namespace zemtar_schema
