// Which entries of the server's folders are the database's: what the server
// account is given and what an undone first start may remove.
#include "dbserver/DatabaseEntries.h"

#include <gtest/gtest.h>

using dbserver::ClassifyDatabaseEntry;
using dbserver::DatabaseEntry;

TEST(DatabaseEntries, OnlyTheServersOwnEntriesAreTheDatabases) {
  // The config's paths are plain strings, and the test creates nothing on disk.
  dbserver::ServerConfig config;
  config.dataDir = "/d";
  config.dataHomeDir = "/h";
  config.dataFiles = {{"/h/zemtar1.dat", 1}, {"/h/zemtar2.dat", 1}};
  // Only the first temporary folder lies in dataDir, so .tmp there is a temporary folder, while
  // the second plays no part in these cases.
  config.tempDirs = {"/d/.tmp", "/var/tmp/kolvar"};
  config.pidFile = "/d/mysqld.pid";
  config.socketPath = "/d/mysqld.sock";
  struct Case {
    const char* folder;
    const char* name;
    DatabaseEntry kind;
  };
  // The cases pair near misses: a data file's name in the wrong folder, ib_logfile without digits
  // or with a suffix, mysql outside dataDir, and ZemtarDB, which differs from zemtardb only in
  // case, are all foreign.
  const Case cases[] = {
      {"/h", "zemtar1.dat", DatabaseEntry::kServerFile},
      {"/h", "zemtar2.dat", DatabaseEntry::kServerFile},
      {"/d", "zemtar1.dat", DatabaseEntry::kForeign},  // the data files lie in /h
      {"/h", "ib_logfile0", DatabaseEntry::kForeign},
      {"/h", "mysql", DatabaseEntry::kForeign},
      {"/d", "ib_logfile0", DatabaseEntry::kServerFile},
      {"/d", "ib_logfile101", DatabaseEntry::kServerFile},
      {"/d", "ib_logfile", DatabaseEntry::kForeign},
      {"/d", "ib_logfile0.txt", DatabaseEntry::kForeign},
      {"/d", "ibtmp1", DatabaseEntry::kServerFile},
      {"/d", "ib_buffer_pool", DatabaseEntry::kServerFile},
      {"/d", "aria_log_control", DatabaseEntry::kServerFile},
      {"/d", "aria_log.00000001", DatabaseEntry::kServerFile},
      {"/d", "ddl_recovery.log", DatabaseEntry::kServerFile},
      {"/d", "multi-master.info", DatabaseEntry::kServerFile},
      {"/d", "mysqld.pid", DatabaseEntry::kServerFile},
      {"/d", "mysqld.sock", DatabaseEntry::kServerFile},
      {"/d", "mysql", DatabaseEntry::kTablesFolder},
      {"/d", "zemtardb", DatabaseEntry::kTablesFolder},
      {"/d", "ZemtarDB", DatabaseEntry::kForeign},
      {"/d", ".tmp", DatabaseEntry::kTemporaryFolder},
      {"/d", "kolvar", DatabaseEntry::kForeign},
      // The program's own files, never the account's.
      {"/d", "mysqld.err", DatabaseEntry::kForeign},
      {"/d", "mysqld.err.old", DatabaseEntry::kForeign},
      {"/d", "mysqld.out", DatabaseEntry::kForeign},
      {"/d", "mysqld.reserving", DatabaseEntry::kForeign},
      {"/d", "notes.txt", DatabaseEntry::kForeign},
  };
  // The folder and name are printed so that a failing case can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyDatabaseEntry(config, c.folder, c.name), c.kind) << c.folder << "/" << c.name;
}
