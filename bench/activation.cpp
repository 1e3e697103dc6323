// The time from the click on OK of a new 1024 MB database (answering Yes to
// its activation) to the dark green "activated" text, against the time the
// bare mariadbd needs to start on an equal new folder.
#include <fcntl.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/vcl/QtText.h"
#include "tests/support/BenchApplication.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

// Measures how long the main window takes to create and activate a new database of kSizeMB
// megabytes, and how long a bare mariadbd takes to accept a login on a second, equally prepared
// folder. ActivationMs drives the window with queued dialog answers and reads success from the
// status label's colour. BareServerStartMs spawns the server itself and polls it. main runs the
// activation first and deletes its service before the bare start, then prints both times and their
// ratio.
extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

// The same size goes into the window's reserve field and into my.ini for the bare run, so both
// servers reserve equal data files.
constexpr int kSizeMB = 1024;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void GiveToServerAccount(const std::string& folder) {
  // Changing a file's owner to another user needs root. A run without root, or a system without a
  // mysql account, leaves the folder as it is.
  if (geteuid() != 0) return;
  const passwd* pw = getpwnam("mysql");
  if (!pw) return;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    (void)!chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
  (void)!chown(folder.c_str(), pw->pw_uid, pw->pw_gid);
}

double ActivationMs(const std::string& data) {
  ScriptedDialogs dialogs;
  TfmMain w;
  w.show();
  dialogs.ChooseFolder(data);
  dialogs.AnswerYes();
  // The folder choice and the Yes are queued before the clicks, so the dialogs those clicks open
  // are answered without a person. The clock starts before the first click.
  const auto start = Clock::now();
  w.btnCreateDBClick();
  w.btnDBFolderClick();
  w.edReservSpace->SetText(std::to_string(kSizeMB));
  w.btnCreateDBApplyClick();
  while (w.KolvarTimer->isActive()) QTest::qWait(10);
  const auto end = Clock::now();
  const AnsiString status = vcl::FromQ(w.lblDBStatus->text());
  // Only dark green counts as success. Any other colour prints the label's text and gives -1.
  if (vcl::FontColor(w.lblDBStatus) != vcl::clDarkGreen) {
    std::fprintf(stderr, "activation failed: %s\n", platform::Cp1251ToUtf8(status).c_str());
    return -1;
  }
  StopServiceByName(kDBServiceName, true);
  return Ms(end - start);
}

double BareServerStartMs(const std::string& programFolder, const std::string& data) {
  const int port = FreeLoopbackPort();
  PrepareDatabaseFolder(programFolder, data);
  GiveToServerAccount(data);
  PointMyIni(programFolder, data, kSizeMB, port);
  const Accounts accounts = ReadAccounts(programFolder);
  const std::string defaults = "--defaults-file=" + programFolder + "/DBServer/my.ini";
  char* argv[] = {const_cast<char*>("/usr/sbin/mariadbd"), const_cast<char*>(defaults.c_str()), nullptr};
  const auto start = Clock::now();
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return -1;
  double result = -1;
  // Up to 12,000 tries, 5 ms apart, which is at least 60 s of sleep. The first login that succeeds
  // as the owner account stops the clock, which started before the spawn. If none succeeds, result
  // stays -1.
  for (int i = 0; i < 12000; ++i) {
    MysqlConnection c(port, accounts.ownerUser, accounts.ownerPassword);
    if (c) {
      result = Ms(Clock::now() - start);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApplication app(argc, argv);
  ProgramFolderFixture folder(true);
  TempDir first("kolvar-bench-db"), second("kolvar-bench-db");
  OpenForServer(first.path());
  OpenForServer(second.path());

  const double activation = ActivationMs(first.path());
  DeleteServiceByName(kDBServiceName);
  const double bare = BareServerStartMs(folder.path(), second.path());
  if (activation < 0 || bare < 0) return 1;
  std::printf("new %d MB database, click to activated: %.0f ms\n", kSizeMB, activation);
  std::printf("bare mariadbd start on an equal new folder: %.0f ms\n", bare);
  std::printf("ratio activation / bare start: %.2f\n", activation / bare);
  return 0;
}
