/*
 * Tests that ServicePort and TemporaryServerPort give the product's ports 3307 and 3308 unless
 * their variable holds a plain decimal port. FixServerPorts freezes the values read at that moment
 * until UnfixServerPortsForTesting. A test program's own ports differ from the product's and from
 * each other. Each case sets its variable through a ScopedEnvVariable in a scope of its own.
 */
#include "platform/ServerPorts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/LoopbackPorts.h"
#include "tests/support/ScopedEnvVariable.h"

namespace {

using testing_support::ScopedEnvVariable;

TEST(ServerPorts, TheProductsPortsUnlessAVariableNamesAPort) {
  struct Case {
    std::optional<std::string> value;
    // -1 stands for the product's own port: 3307 for the service, 3308 for the temporary server.
    int port;  // -1: the product's own
  };
  // Only decimal text from 1 to 65535 counts; zero, too large, a sign, a blank, the letter o or a
  // leading zero all fall back, so "0003309" gives 3307.
  const Case cases[] = {
      {std::nullopt, -1}, {"", -1},      {"41234", 41234}, {"1", 1},       {"65535", 65535},
      {"0", -1},          {"65536", -1}, {"99999", -1},    {"-3307", -1},  {" 3309", -1},
      {"3309 ", -1},      {"33o9", -1},  {"0003309", -1},  {"003309", -1},
  };
  for (const Case& c : cases) {
    const std::string shown = c.value ? "\"" + *c.value + "\"" : "unset";
    {
      // Braced so that the service variable's scope ends before the temporary port's variable is
      // set for the same case.
      const ScopedEnvVariable variable(platform::kServicePortVariable, c.value);
      EXPECT_EQ(platform::ServicePort(), c.port == -1 ? 3307 : c.port) << shown;
    }
    const ScopedEnvVariable variable(platform::kTemporaryServerPortVariable, c.value);
    EXPECT_EQ(platform::TemporaryServerPort(), c.port == -1 ? 3308 : c.port) << shown;
  }
}

TEST(ServerPorts, FixedPortsNoLongerFollowTheVariables) {
  const ScopedEnvVariable service(platform::kServicePortVariable, "41001");
  const ScopedEnvVariable temporary(platform::kTemporaryServerPortVariable, std::nullopt);
  // Fixed while the temporary variable is unset, so it stays 3308 even once the variable names
  // 41003.
  platform::FixServerPorts();
  {
    const ScopedEnvVariable changed(platform::kServicePortVariable, "41002");
    const ScopedEnvVariable set(platform::kTemporaryServerPortVariable, "41003");
    EXPECT_EQ(platform::ServicePort(), 41001);
    EXPECT_EQ(platform::TemporaryServerPort(), 3308);
  }
  // Only after unfixing does ServicePort follow the variable again.
  platform::UnfixServerPortsForTesting();
  const ScopedEnvVariable changed(platform::kServicePortVariable, "41002");
  EXPECT_EQ(platform::ServicePort(), 41002);
}

TEST(ServerPorts, EveryTestProgramRunsItsServersOnPortsOfItsOwn) {
  // Nothing in this test sets the variables, yet both ports must already differ from 3307 and
  // 3308.
  const int service = platform::ServicePort();
  const int temporary = platform::TemporaryServerPort();
  EXPECT_NE(service, 3307);
  EXPECT_NE(temporary, 3308);
  EXPECT_NE(service, temporary);
  // A port kept by this process is never handed out again.
  const int next = testing_support::ReserveLoopbackPort();
  EXPECT_NE(next, service);
  EXPECT_NE(next, temporary);
}

}  // namespace
