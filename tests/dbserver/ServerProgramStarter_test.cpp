// The server program started directly by a parent other than the service
// layer: what that parent leaves it (SIGCHLD ignored, open descriptors)
// changes neither what it learns of its server nor what the server gets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/FileDescriptor.h"
#include "platform/ServerFiles.h"
#include "tests/dbserver/ServerProgramTesting.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/ServerFixture.h"

using namespace testing_support;
using namespace server_program_testing;

namespace {

// True only for a normal exit with that code; an end by a signal gives false, since WEXITSTATUS
// carries no meaning then.
bool ExitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

}  // namespace

TEST(ServerProgram, StartedWithSigchldIgnoredItLearnsOfAKilledFirstStepAndUndoesIt) {
  TestServer server(128);
  const std::string data = server.dataFolder();
  // With SIGCHLD ignored as the program's start state, it must still find out how its child ended;
  // the log checks below expect it to name the signal.
  ServerProgramProcess program(server.programFolder().path(), {}, "", {.ignoresSigchld = true});
  const pid_t firstStep = WaitForReservationServer(program.pid());
  ASSERT_GT(firstStep, 0) << ReadServerLog(data);
  // Held while it makes the data files, then killed there.
  ASSERT_TRUE(StopProcess(firstStep));
  ASSERT_EQ(kill(firstStep, SIGKILL), 0);

  int status = -1;
  // Within 30 s the program must end by itself: a program that never learned of the kill would
  // wait here until the timeout.
  ASSERT_TRUE(program.WaitForExit(30000, &status)) << ReadServerLog(data);
  EXPECT_TRUE(ExitedWith(status, 1)) << status;
  const std::string log = ReadServerLog(data);
  EXPECT_NE(log.find("the server has ended before the data files were made (signal 9)"), std::string::npos) << log;
  EXPECT_NE(log.find("the first start failed; removed what it added to the data folder"), std::string::npos) << log;
  EXPECT_FALSE(LogShowsReady(data)) << log;
  EXPECT_FALSE(Exists(data + "/" + platform::kReservationMarker));
  EXPECT_FALSE(Exists(data + "/zemtar1.dat")) << "no half-made database stays";
  // The port being free shows that no later serving server was started after the failed first
  // step.
  EXPECT_FALSE(ListeningOnLoopback(server.port()));
}

TEST(ServerProgram, StartedWithSigchldIgnoredItLearnsOfACrashedServerEndsAndLetsTheNextStartRun) {
  TestServer server(128);
  const std::string data = server.dataFolder();
  {
    ServerProgramProcess program(server.programFolder().path(), {}, "", {.ignoresSigchld = true});
    ASSERT_TRUE(WaitForReady(data)) << ReadServerLog(data);
    const pid_t serving = WaitForServerPid(data);
    ASSERT_GT(serving, 0);
    // Only the serving server is killed, so the program itself sees an unexpected end of its
    // server and not a request to stop.
    ASSERT_EQ(kill(serving, SIGKILL), 0);

    int status = -1;
    ASSERT_TRUE(program.WaitForExit(30000, &status)) << "the program waits forever\n" << ReadServerLog(data);
    EXPECT_TRUE(ExitedWith(status, 1)) << status;
    const std::string log = ReadServerLog(data);
    EXPECT_NE(log.find("the server has ended by itself (signal 9)"), std::string::npos) << log;
  }
  // Its folder is free again: the next start serves it.
  ASSERT_TRUE(server.Start()) << ReadServerLog(data);
  // The owner account connecting shows the new start serves the same folder the crashed one held.
  EXPECT_TRUE(server.ConnectOwner());
  EXPECT_TRUE(server.Stop());
}

TEST(ServerProgram, ADescriptorItInheritsReachesNeitherOfItsServers) {
  TestServer server(128);
  const std::string data = server.dataFolder();
  TempDir secrets("kolvar-secret");
  const std::string secret = secrets / "secret";
  WriteFile(secret, "root's only");
  chmod(secret.c_str(), 0600);
  // O_CLOEXEC keeps this descriptor out of anything this test process runs by exec; the program
  // gets it only through the options given to ServerProgramProcess.
  const platform::FileDescriptor fd(open(secret.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());

  // The descriptor is passed as the program's descriptor 7, so the checks below test that the
  // program drops it before starting either server.
  ServerProgramProcess program(server.programFolder().path(), {}, "", {.inheritedFd = fd.get(), .inheritedAs = 7});
  const pid_t firstStep = WaitForReservationServer(program.pid());
  ASSERT_GT(firstStep, 0) << ReadServerLog(data);
  // The first step is stopped so its /proc/<pid>/fd can be read while it still runs; the SIGCONT
  // below lets it finish the data files.
  ASSERT_TRUE(StopProcess(firstStep));
  // This check confirms the descriptor did reach the program, so the two checks that follow cannot
  // pass just because nothing was handed over.
  EXPECT_TRUE(HoldsDescriptorOf(program.pid(), secret)) << "the program has it";
  EXPECT_FALSE(HoldsDescriptorOf(firstStep, secret)) << "the server making the data files";
  kill(firstStep, SIGCONT);

  ASSERT_TRUE(WaitForReady(data)) << ReadServerLog(data);
  const pid_t serving = WaitForServerPid(data);
  ASSERT_GT(serving, 0);
  EXPECT_FALSE(HoldsDescriptorOf(serving, secret)) << "the serving server";
  // SIGTERM is the program's request to stop; the wait confirms it ends once its server has gone.
  program.Signal(SIGTERM);
  EXPECT_TRUE(program.WaitForExit());
}
