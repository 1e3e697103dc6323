// A service program for the tests: run by the service layer with the service
// name as its first argument. It reports start pending, then running after a
// delay, and on SIGTERM reports stop pending, ends slowly and reports stopped.
//   --start-delay-ms=N   time spent start pending (default 200)
//   --stop-delay-ms=N    time spent ending after SIGTERM (default 200)
//   --wait-hint=N        the wait hint reported while pending (default 1000)
//   --never-run          stays start pending
//   --falling-check-point  reports check point 5 and then 2 while start pending
//   --report=S           the state reported instead of running (say 7, paused)
//   --child              leaves a child in its process group, alive until SIGTERM
//   --dump=FILE          writes its arguments, environment and descriptors to FILE
//   --first-report-after=FILE  makes its first report only once FILE exists
//   --silent             never reports; ends on SIGTERM
// With the environment variable KOLVAR_TEST_SERVICE_GATES naming a folder, it
// stays start pending until the file "running" exists there, and stop
// pending until the file "stopped" does, in place of the delays (a minute at
// most each), so that a test sees the pending states for as long as it needs.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/service/ServiceReporter.h"

namespace {

using platform::service::ReportServiceStatus;

struct Options {
  int startDelayMs = 200;
  int stopDelayMs = 200;
  unsigned waitHint = 1000;
  bool neverRun = false;
  bool fallingCheckPoint = false;
  unsigned runningState = 4;
  bool child = false;
  bool silent = false;
  std::string dump;
  std::string firstReportAfter;
};

bool Value(const char* arg, const char* key, std::string& value) {
  const std::size_t n = std::strlen(key);
  if (std::strncmp(arg, key, n) != 0) return false;
  value = arg + n;
  return true;
}

// Waits until `file` exists or SIGTERM comes (true), a minute at most.
bool WaitForFileOrTerm(const std::string& file, const sigset_t* term) {
  for (int waited = 0; waited < 60000; waited += 5) {
    if (std::filesystem::exists(file)) return false;
    timespec ts{0, 5000000L};
    if (term) {
      if (sigtimedwait(term, nullptr, &ts) == SIGTERM) return true;
    } else {
      nanosleep(&ts, nullptr);
    }
  }
  return false;
}

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Waits up to `ms` for SIGTERM; true when it came.
bool WaitForTerm(const sigset_t& set, int ms) {
  if (ms < 0) return sigwaitinfo(&set, nullptr) == SIGTERM;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  return sigtimedwait(&set, nullptr, &ts) == SIGTERM;
}

void Dump(const std::string& file, int argc, char** argv) {
  std::error_code ec;
  int open = 0;  // 0, 1, 2 and the one the listing holds, if nothing leaked in
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    (void)e;
    ++open;
  }
  std::ofstream out(file + ".tmp");
  for (int i = 0; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  const char* registry = std::getenv("KOLVAR_SERVICE_REGISTRY");
  out << "registry=" << (registry ? registry : "") << "\n";
  out << "cwd=" << std::filesystem::current_path().string() << "\n";
  for (int fd = 0; fd < 3; ++fd)
    out << "fd" << fd << "=" << std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string()
        << "\n";
  out << "fds=" << open << "\n";
  out.close();
  std::filesystem::rename(file + ".tmp", file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string name = argv[1];
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string v;
    if (Value(argv[i], "--start-delay-ms=", v)) o.startDelayMs = std::atoi(v.c_str());
    else if (Value(argv[i], "--stop-delay-ms=", v)) o.stopDelayMs = std::atoi(v.c_str());
    else if (Value(argv[i], "--wait-hint=", v)) o.waitHint = static_cast<unsigned>(std::atol(v.c_str()));
    else if (Value(argv[i], "--report=", v)) o.runningState = static_cast<unsigned>(std::atoi(v.c_str()));
    else if (Value(argv[i], "--dump=", v)) o.dump = v;
    else if (Value(argv[i], "--first-report-after=", v)) o.firstReportAfter = v;
    else if (std::strcmp(argv[i], "--silent") == 0) o.silent = true;
    else if (std::strcmp(argv[i], "--never-run") == 0) o.neverRun = true;
    else if (std::strcmp(argv[i], "--falling-check-point") == 0) o.fallingCheckPoint = true;
    else if (std::strcmp(argv[i], "--child") == 0) o.child = true;
  }

  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);

  if (!o.dump.empty()) Dump(o.dump, argc, argv);
  if (o.child && fork() == 0) {
    WaitForTerm(term, -1);
    _exit(0);
  }

  if (o.silent) {
    WaitForTerm(term, -1);
    return 0;
  }
  if (!o.firstReportAfter.empty() && WaitForFileOrTerm(o.firstReportAfter, &term)) return 0;

  const char* gates = std::getenv("KOLVAR_TEST_SERVICE_GATES");
  bool terminated = false;
  if (gates && *gates) {
    ReportServiceStatus(name, 2, 1, o.waitHint);
    terminated = WaitForFileOrTerm(std::string(gates) + "/running", &term);
    if (!terminated) {
      ReportServiceStatus(name, o.runningState);
      WaitForTerm(term, -1);
    }
    ReportServiceStatus(name, 3, 1, o.waitHint);
    WaitForFileOrTerm(std::string(gates) + "/stopped", nullptr);
    ReportServiceStatus(name, 1);
    return 0;
  }
  if (o.fallingCheckPoint) {
    ReportServiceStatus(name, 2, 5, o.waitHint);
    terminated = WaitForTerm(term, o.startDelayMs);
    if (!terminated) ReportServiceStatus(name, 2, 2, o.waitHint);
    if (!terminated) terminated = WaitForTerm(term, -1);
  } else {
    // Start pending with a rising check point, then running.
    const int steps = 4;
    for (int step = 1; step <= steps && !terminated; ++step) {
      ReportServiceStatus(name, 2, static_cast<unsigned>(step), o.waitHint);
      terminated = WaitForTerm(term, o.startDelayMs / steps);
    }
    if (o.neverRun && !terminated) terminated = WaitForTerm(term, -1);
    if (!terminated) {
      ReportServiceStatus(name, o.runningState);
      WaitForTerm(term, -1);
    }
  }

  for (int step = 1; step <= 4; ++step) {
    ReportServiceStatus(name, 3, static_cast<unsigned>(step), o.waitHint);
    SleepMs(o.stopDelayMs / 4);
  }
  ReportServiceStatus(name, 1);
  return 0;
}
