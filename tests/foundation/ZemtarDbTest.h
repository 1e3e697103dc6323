#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/SchemaWarningBox.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

// Tests of the product's connection slots against a server of their own: a
// program folder with accounts.ini, the three accounts on the server, an empty
// schema folder zemtardb, and the server's general log to see what reached it.
class ZemtarDbTest : public ::testing::Test {
 public:
  static constexpr const char* kOwnerUser = "20170209190051";
  static constexpr const char* kOwnerPassword = "k7Qm2Vx9Lr4Tz8Np3Wc6Hb1Js5Dg0";
  static constexpr const char* kAltUser = "20161101190052";
  static constexpr const char* kAltPassword = "P4nX8sQ2vL6tR9mK3wY7cJ1hF5dB0";
  static constexpr const char* kWorkUser = "user_rw";
  static constexpr const char* kWorkPassword = "rw_2f9k3m8q1x7z4c6";

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static testing_support::MariaDbServer& server() { return *server_; }

  // A fresh case: a new program folder and log, accounts.ini with the
  // passwords given, an empty schema folder, no boxes shown, the general log
  // started, every slot closed.
  void StartCase(const std::string& workPassword = kWorkPassword, const std::string& ownerPassword = kOwnerPassword);
  // Gives the owner account only these privileges on the schema.
  void GrantOwner(const std::string& privileges);

  // The messages of the ERROR lines of zemtar_err.log, in order.
  std::vector<std::string> LoggedErrors() const;

  // One connection as the general log shows it.
  struct Session {
    std::string user;
    bool refused = false;  // the server refused the login
    std::vector<std::string> queries;
    bool quit = false;
  };
  // The server logs a Quit when it has handled the client's close, which may
  // be after the client's call returned: this waits (a few seconds at most)
  // until at least `quits` sessions show theirs.
  std::vector<Session> Sessions(int quits = 0) const;

  // The account a slot's connection runs as ("user_rw").
  static std::string CurrentUser(int slot);

  std::unique_ptr<testing_support::ProgramFolderFixture> folder;
  std::unique_ptr<testing_support::ScriptedDialogs> dialogs;
  // The schema check's warning reaches the dialogs as in the program.
  SchemaWarningBox schemaWarnings;

 private:
  std::vector<Session> ReadSessions() const;

  static std::unique_ptr<testing_support::MariaDbServer> server_;
};
