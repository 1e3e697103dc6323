#pragma once

#include <memory>
#include <string>

#include "foundation/Zemtar_mysql.h"
#include "platform/ServerPorts.h"
#include "tests/support/ServerFixture.h"

namespace testing_support {

// The server program of a laid-out program folder on the service's port
// (platform::ServicePort(), the test program's own), over a new database folder "Data/DB1" of
// `sizeMB` inside the program folder, with the product's schema created as
// the manager's conversion creates it. Ended with the object.
class FillerServer {
 public:
  static int Port() { return platform::ServicePort(); }

  FillerServer(const std::string& programFolder, int sizeMB)
      : programFolder_(programFolder),
        dataFolder_(programFolder + "/Data/DB1"),
        accounts_(ReadAccounts(programFolder)) {
    PrepareDatabaseFolder(programFolder_, dataFolder_);
    PointMyIni(programFolder_, dataFolder_, sizeMB, Port());
  }

  // False when the server does not get ready or the schema cannot be made.
  bool Start() {
    process_ = std::make_unique<ServerProgramProcess>(programFolder_);
    if (!WaitForServerLog(dataFolder_, "ready for connections")) return false;
    const bool created = OpenDBConnection(0, true, Port(), 1);
    CloseDBConnection(0);
    return created;
  }

  // The schema owner's connection, talking code page 1251, in ZemtarDB.
  MysqlConnection Owner() const {
    MysqlConnection c(Port(), accounts_.ownerUser, accounts_.ownerPassword);
    c.Query("SET NAMES cp1251");
    c.Query("USE `ZemtarDB`");
    return c;
  }

  const std::string& dataFolder() const { return dataFolder_; }

 private:
  std::string programFolder_, dataFolder_;
  Accounts accounts_;
  std::unique_ptr<ServerProgramProcess> process_;
};

}  // namespace testing_support
