/*
 * Shared helpers of the service tests: paths of the built test programs, a runner for the
 * out-of-process client, a check for a single message box, and the ServiceTest fixture's helpers
 * and teardown. Installs add entries to the registry folder, and the destructor reads those
 * entries back to kill any process group still alive. RecordingEnv records each requested sleep
 * but sleeps at most realSleepMs, and it moves its monotonic clock on by the part it skipped, so
 * timed waits still see the full time pass.
 */
#include "tests/service/ServiceFixture.h"

#include <signal.h>

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "manager/Kolvar_misc.h"
#include "platform/service/ServiceRegistry.h"

namespace service_testing {

// Both programs are looked for in the build's binary folder that KOLVAR_BIN_DIR names.
std::string TestServiceProgram() { return std::string(KOLVAR_BIN_DIR) + "/kolvar_test_service"; }
std::string ServiceClientProgram() { return std::string(KOLVAR_BIN_DIR) + "/kolvar_service_client"; }

std::string TestServiceCommandLine(const std::string& name, const std::string& options) {
  // Program and name are each quoted, so a name with spaces such as x y stays one argument; the
  // options are appended unquoted.
  std::string line = "\"" + TestServiceProgram() + "\" \"" + name + "\"";
  if (!options.empty()) line += " " + options;
  return line;
}

// Returns the client's trimmed output, "<error> <value>", or a text starting with "client" on a
// timeout or a nonzero exit, so a comparison with the expected pair fails instead of hanging.
std::string RunClient(const std::vector<std::string>& args) {
  QProcess process;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  process.start(QString::fromStdString(ServiceClientProgram()), list);
  if (!process.waitForFinished(10000)) return "client did not finish";
  if (process.exitCode() != 0) return "client exit " + std::to_string(process.exitCode());
  return process.readAllStandardOutput().trimmed().toStdString();
}

void ExpectOneBox(const testing_support::ScriptedDialogs& dialogs, const AnsiString& text, const AnsiString& caption,
                  vcl::MsgIcon icon, const std::string& owner) {
  const auto boxes = dialogs.messages();
  ASSERT_EQ(boxes.size(), 1u) << text;
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, caption) << text;
  EXPECT_EQ(boxes[0].icon, icon) << text;
  EXPECT_EQ(boxes[0].owner, owner) << text;
}

ServiceTest::~ServiceTest() {
  // End whatever the test left running, by its process group, when the
  // layer still finds it alive (never a group whose id was reused).
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(registry_.path(), ec)) {
    if (!file.is_regular_file(ec)) continue;
    const std::string text = testing_support::ReadFile(file.path().string());
    // Only files beginning with name= are treated as entries, and the name runs to the first
    // newline, so "name=x y\n..." gives "x y".
    if (text.rfind("name=", 0) != 0) continue;
    const std::string name = text.substr(5, text.find('\n') - 5);
    platform::service::ServiceStatus status;
    // A pid above 1 rules out kill(0) on the test's own group and kill(-1) on every process; the
    // negative pid signals the service's whole group, children included.
    if (platform::service::QueryServiceStatus(name, status) == 0 && status.processId > 1)
      kill(-status.processId, SIGKILL);
  }
}

// Removes any lock file and puts a directory of the same name in its place, which the tests use to
// keep the change lock from being taken.
void ServiceTest::BlockChangeLock() {
  namespace registry = platform::service::registry;
  const std::string lock = registryFolder() + "/" + registry::kLockFolder + "/" + registry::kChangeLockFile;
  std::filesystem::remove(lock);
  std::filesystem::create_directories(lock);
}

void ServiceTest::Install(const std::string& name, const std::string& options) {
  platform::service::ServiceConfig config;
  config.commandLine = TestServiceCommandLine(name, options);
  config.startType = platform::service::kAutoStart;
  // A failing create fails the test, but ASSERT returns only from this helper.
  ASSERT_EQ(platform::service::CreateService(name, config), 0u);
}

std::vector<int> ServiceTest::WaitForCode(const std::string& name, int code) {
  std::vector<int> seen;
  // Only a hung service ends the wait: a server's first start makes its data
  // files first, which takes its time on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    const int now = GetServiceState(name);
    // Only changes are kept, so polls reading 1,1,2,2,4 are recorded as 1,2,4.
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    if (now == code || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // On timeout the last state differs from code and this reports it; the states seen are returned
  // either way.
  EXPECT_EQ(seen.back(), code) << "service " << name << " never reached " << code;
  return seen;
}

void RecordingEnv::SleepMs(int milliseconds) {
  sleeps.push_back(milliseconds);
  if (onSleep) onSleep();
  // A 500 ms request with realSleepMs at 20 sleeps 20 ms and adds 480000000 ns to skippedNs_.
  const int real = std::min(milliseconds, realSleepMs);
  Env::SleepMs(real);
  skippedNs_ += std::int64_t{milliseconds - real} * 1000000;
}

// Monotonic time includes the skipped sleeps, so code that sleeps and then checks the elapsed time
// sees the full amount it asked for.
std::int64_t RecordingEnv::MonotonicNs() { return Env::MonotonicNs() + skippedNs_; }

}  // namespace service_testing
