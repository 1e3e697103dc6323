#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Env.h"
#include "platform/service/ServiceManager.h"
#include "tests/support/ScopedEnvVariable.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace service_testing {

// The test service program and the second manager, built beside the tests.
std::string TestServiceProgram();
std::string ServiceClientProgram();

// The command line that runs the test service program as `name`.
std::string TestServiceCommandLine(const std::string& name, const std::string& options = "");

// Runs the second manager with these arguments and gives what it printed,
// without the line end ("<error> <value>").
std::string RunClient(const std::vector<std::string>& args);

// Exactly one message box was shown, with these contents and owner.
void ExpectOneBox(const testing_support::ScriptedDialogs& dialogs, const AnsiString& text, const AnsiString& caption,
                  vcl::MsgIcon icon, const std::string& owner);

// A registry of its own for each test (KOLVAR_SERVICE_REGISTRY); the services
// the test leaves running are ended by force with the test.
class ServiceTest : public ::testing::Test {
 protected:
  ~ServiceTest() override;

  const std::string& registryFolder() const { return registry_.path(); }
  // Puts a folder where the registry's change lock file belongs: no change
  // can take the lock.
  void BlockChangeLock();
  // Registers the test service program as `name`.
  void Install(const std::string& name, const std::string& options = "");
  // Polls (every few milliseconds, two minutes at most) until GetServiceState gives
  // `code`; the codes seen on the way, one per change, end the list.
  std::vector<int> WaitForCode(const std::string& name, int code);

 private:
  testing_support::TempDir registry_{"kolvar-registry"};
  // The layer reads the registry from the variable; the test owns it meanwhile.
  testing_support::ScopedEnvVariable registryVariable_{platform::service::kRegistryVariable, registry_.path()};
};

// Records the sleeps of the waiting service functions. Each sleep passes
// only briefly in real time, while the clock the waits read runs on by the
// full amount; `onSleep` runs before each sleep (to inject a fault).
class RecordingEnv : public platform::Env {
 public:
  std::vector<int> sleeps;
  std::function<void()> onSleep;
  int realSleepMs = 10;

  void SleepMs(int milliseconds) override;
  std::int64_t MonotonicNs() override;

 private:
  std::int64_t skippedNs_ = 0;
};

}  // namespace service_testing
