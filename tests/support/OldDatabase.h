#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Cp1251.h"

typedef struct st_mysql MYSQL;

namespace testing_support {

// Databases of the old format, as the products up to 1.8.8 left them: the
// tables numbers, images, regnumbers, regimages and groups with the columns
// that the conversion reads, and "root" opened with a password of its own.

struct OldNumber {
  unsigned recId = 0;
  int channel = 0;
  std::string dateTime;  // the server's text of the DOUBLE
  AnsiString number;
  int camera = 0, type = 0, direction = 0, stayTime = 0, passed = 0, inList = 0;
  AnsiString status;
  unsigned imageSize = 0;
  AnsiString numberQual;
  int numberCount = 0, groupId = -1;
  AnsiString description;
  std::optional<std::string> image;  // no row in images when absent
};

struct OldCheckListRow {
  unsigned recId = 0;
  AnsiString number;
  int direction = 0, type = 0, agree = 0, alarm = 0;
  AnsiString description;
  unsigned imageSize = 0;
  int stretch = 0, groupId = -1;
  std::optional<std::string> image;  // no row in regimages when absent
  int imageStretch = 0;
};

struct OldGroup {
  unsigned recId = 0;
  AnsiString name;
  std::string schedule;
};

struct OldContents {
  std::vector<OldNumber> numbers;
  std::vector<OldCheckListRow> checkList;
  std::vector<OldGroup> groups;
};

// Sample rows: `numbers` recognised numbers with images of about
// `imageBytes` (zero bytes, quotes, backslashes and code page 1251 letters
// among their bytes; every tenth number without an image), `checkList` rows
// whose RecIDs run 2, 4, 6, ... (every seventh without an image), and three
// groups with gaps in their RecIDs that the rows refer to.
OldContents SampleOldContents(int numbers, std::size_t imageBytes, int checkList = 12);

// The CREATE TABLE statements of the old tables, in the current schema.
std::vector<std::string> OldTableStatements();
// Writes the rows on a cp1251 connection whose current schema has the old tables.
void InsertOldContents(MYSQL* conn, const OldContents& contents);

// Makes `folder` an old-format database of `sizeMB` (one data file
// zemtar1.dat) as the installation's server program runs it: the system
// tables without the product's accounts, "root" reachable over TCP from
// 127.0.0.1 with `rootPassword`, and schema ZemtarDB with `contents`. Uses a
// program folder of its own on a free port.
void MakeOldDatabaseFolder(const std::string& folder, int sizeMB, const std::string& rootPassword,
                           const OldContents& contents);

// Makes `folder` a database of the current format of `sizeMB`, with the
// installation's accounts and its data files made, in the same way.
void MakeCurrentDatabaseFolder(const std::string& folder, int sizeMB);

// Checks with gtest that the new database on `conn` (current schema
// ZemtarDB) holds exactly the rows of `contents`, converted: numbers and
// groups with their RecIDs, check-list rows numbered from 1 in the old
// order, every text and image byte for byte, NumberHash as GetNumberHash.
void ExpectConverted(MYSQL* conn, const OldContents& contents);

// The rows of a query, NULL as nullopt; a failure fails the test.
std::vector<std::vector<std::optional<std::string>>> QueryRows(MYSQL* conn, const std::string& sql);

}  // namespace testing_support
