// The import's wait for a temporary server to end: a server program whose main
// thread has exited while another thread still holds its port has not ended.
#include <gtest/gtest.h>

#include <functional>

#include "manager/LocalServer.h"
#include "tests/support/LingeringThread.h"
#include "tests/support/LoopbackPorts.h"

namespace {

using testing_support::LingeringProcess;
using testing_support::PortHolder;

TEST(TemporaryServerEnd, ARecordedServerHasEndedOnlyOnceItsLastThreadHas) {
  struct Case {
    const char* what;
    std::function<bool(const LingeringProcess&, const TemporaryServer&)> end;
  };
  const Case cases[] = {
      {"its last thread ends by itself",
       [](const LingeringProcess& process, const TemporaryServer& server) {
         process.OpenGate();
         return server.WaitForEnd(30000);
       }},
      {"ended by force",
       [](const LingeringProcess&, const TemporaryServer& server) {
         server.EndByForce(30000);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LingeringProcess process;
    ASSERT_TRUE(process.WaitForMainThreadExit());
    const TemporaryServer server(process.pid, process.startTime);
    EXPECT_TRUE(server.Alive());
    EXPECT_FALSE(server.WaitForEnd(200)) << "its second thread holds the port";
    EXPECT_FALSE(PortHolder(process.port).listening());

    EXPECT_TRUE(c.end(process, server));
    EXPECT_FALSE(server.Alive());
    EXPECT_TRUE(PortHolder(process.port).listening()) << "ended, it holds nothing";
  }
}

}  // namespace
