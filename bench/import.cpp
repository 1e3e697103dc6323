// The conversion of an old database of 20,000 recognised numbers with 20 KB
// images through the import (the real server program, service and main
// window), against mariadb-dump of the same tables piped into the mariadb
// client on an equal server.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/IniFile.h"
#include "platform/vcl/QtText.h"
#include "tests/support/BenchApplication.h"
#include "tests/support/OldDatabase.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TempDir.h"

// Times the import's conversion of an old database of kNumbers numbers with images, and a
// mariadb-dump piped into mariadb on two plain servers. MakeOldDatabaseFolder builds the old
// folder with a known root password. DumpAndRestoreSeconds starts one PlainServer on that folder
// and one on a new folder, then pipes the dump of numbers and images between them. The main
// window's import is then driven by queued dialog answers. StatusTimes notes when each status text
// is first painted, and the copy phase is measured between two of those texts. Rows per second of
// the copy and of the pipe are printed with their ratio.
extern char** environ;

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kNumbers = 20000;
constexpr std::size_t kImageBytes = 20 * 1024;
constexpr int kSizeMB = 1024;
constexpr char kRootPassword[] = "benchpw";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Notes when each status text of the main window is painted.
class StatusTimes : public QObject {
 public:
  // The filter is installed at construction, so every paint of the label passes eventFilter before
  // the label draws.
  explicit StatusTimes(QLabel* label) : label_(label) { label->installEventFilter(this); }
  std::vector<std::pair<AnsiString, Clock::time_point>> seen;

  // Returns the first time the text was painted, or a default time point if it never was. main
  // treats that default as missing.
  Clock::time_point When(const AnsiString& text) const {
    for (const auto& [t, at] : seen)
      if (t == text) return at;
    return {};
  }

 protected:
  // A text is recorded at its first paint after a change, and repeated paints of the same text add
  // nothing. Returning false lets the paint go on.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const AnsiString text = vcl::FromQ(label_->text());
      if (seen.empty() || seen.back().first != text) seen.emplace_back(text, Clock::now());
    }
    return false;
  }

 private:
  QLabel* label_;
};

// A [client] option file, so that no password stands on a command line.
std::string ClientOptions(const TempDir& dir, const std::string& name, const std::string& user,
                          const std::string& password, int port) {
  const std::string path = dir / name;
  WriteFile(path, "[client]\nhost=127.0.0.1\nprotocol=tcp\nport=" + std::to_string(port) + "\nuser=" + user +
                      "\npassword=" + password + "\ndefault-character-set=cp1251\n");
  return path;
}

// args is taken by value so its strings can give writable char pointers. Passing -1 for in or out
// leaves the child's own stream in place.
pid_t Spawn(std::vector<std::string> args, int in, int out) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

bool Succeeded(pid_t pid) {
  int status = 0;
  // pid > 0 keeps a failed spawn (-1) away from waitpid, where -1 would wait for any child.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Serves `dataFolder` from a program folder of its own on a free port.
struct PlainServer {
  // folder is declared before port, so it is built before the body uses it. prepare is false for a
  // folder that already holds data.
  PlainServer(const std::string& dataFolder, bool prepare) : port(FreeLoopbackPort()) {
    CopyBuiltProgramFolder(folder.path());
    if (prepare) PrepareDatabaseFolder(folder.path(), dataFolder);
    PointMyIni(folder.path(), dataFolder, kSizeMB, port);
    // The old error log is removed so the wait finds only this start's "ready for connections"
    // line.
    std::remove((dataFolder + "/mysqld.err").c_str());
    process = std::make_unique<ServerProgramProcess>(folder.path());
    ready = WaitForServerLog(dataFolder, "ready for connections", 300000);
  }
  ~PlainServer() {
    process->Signal(SIGTERM);
    process->WaitForExit(300000);
  }
  TempDir folder{"kolvar-bench-program"};
  int port;
  std::unique_ptr<ServerProgramProcess> process;
  bool ready = false;
};

// mariadb-dump of numbers and images piped into the mariadb client.
double DumpAndRestoreSeconds(const std::string& oldFolder, const std::string& newFolder) {
  // The dump reads as root with the known password. The load writes as the owner account of the
  // new folder.
  PlainServer from(oldFolder, false), to(newFolder, true);
  if (!from.ready || !to.ready) return -1;
  const Accounts accounts = ReadAccounts(to.folder.path());
  TempDir options("kolvar-bench-options");
  const std::string dumpOptions = ClientOptions(options, "dump.cnf", "root", kRootPassword, from.port);
  const std::string loadOptions =
      ClientOptions(options, "load.cnf", accounts.ownerUser, accounts.ownerPassword, to.port);
  int pipeFds[2];
  // O_CLOEXEC drops the original pipe ends in both children, so only the dup2 copies on stdin and
  // stdout survive.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const auto start = Clock::now();
  const pid_t dump =
      Spawn({"mariadb-dump", "--defaults-extra-file=" + dumpOptions, "ZemtarDB", "numbers", "images"}, -1, pipeFds[1]);
  const pid_t load = Spawn({"mariadb", "--defaults-extra-file=" + loadOptions, "ZemtarDB"}, pipeFds[0], -1);
  // The parent must close both ends. Otherwise the client would never see the end of its input
  // after the dump exits.
  close(pipeFds[0]);
  close(pipeFds[1]);
  // & instead of && means both children are always waited for, even when the first fails.
  const bool ok = Succeeded(dump) & Succeeded(load);
  const auto end = Clock::now();
  return ok ? Seconds(end - start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  BenchApplication app(argc, argv);
  ProgramFolderFixture folder(true);
  platform::TIniFile accounts(folder / "accounts.ini");
  accounts.WriteString("Accounts", "LegacyRootPassword", kRootPassword);
  accounts.UpdateFile();

  OldContents contents = SampleOldContents(kNumbers, kImageBytes, 0);
  // Numbers without an image get the first number's image, so every row carries one.
  for (OldNumber& n : contents.numbers)
    if (!n.image) n.image = contents.numbers[0].image;
  TempDir work("kolvar-bench-import");
  OpenForServer(work.path());
  const std::string old = work / "old";
  auto start = Clock::now();
  MakeOldDatabaseFolder(old, kSizeMB, kRootPassword, contents);
  std::printf("old database of %d numbers with %zu byte images made in %.1f s\n", kNumbers, kImageBytes,
              Seconds(Clock::now() - start));
  // Frees the sample contents before the timed runs.
  contents = {};

  const double dump = DumpAndRestoreSeconds(old, work / "dumped");
  std::filesystem::remove_all(work / "dumped");

  const std::string converted = work / "converted";
  std::filesystem::create_directory(converted);
  OpenForServer(converted);
  ScriptedDialogs dialogs;
  TfmMain w;
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) return 1;
  StatusTimes status(w.lblDBStatus);
  // The answers are queued in the order the import asks for them: old folder, the input text, Yes,
  // the new folder, No.
  dialogs.ChooseFolder(old);
  dialogs.AnswerInput("bench");
  dialogs.AnswerYes();
  dialogs.ChooseFolder(converted);
  dialogs.AnswerNo();
  start = Clock::now();
  w.btnImportDBClick();
  const double import = Seconds(Clock::now() - start);
  // The copy phase runs from the first paint of one status text to the first paint of the next.
  const auto copyStart = status.When(Cp("Копирование номеров из протокола в новую БД..."));
  const auto copyEnd = status.When(Cp("Копирование номеров из списка сверки в новую БД..."));
  StopServiceByName(kDBServiceName, true);
  DeleteServiceByName(kDBServiceName);

  // Success needs exactly one database in the list, both status texts seen, and a dump that
  // finished.
  if (w.lbDBNames->Count() != 1 || copyStart == Clock::time_point{} || copyEnd == Clock::time_point{} || dump < 0) {
    std::fprintf(stderr, "the conversion or the dump failed\n");
    return 1;
  }
  const double copy = Seconds(copyEnd - copyStart);
  // For example, a 40 s copy gives 500 rows/s and a 25 s pipe gives 800 rows/s, a ratio of 0.63.
  const double copyRate = kNumbers / copy, dumpRate = kNumbers / dump;
  std::printf("import with conversion, click to end: %.1f s\n", import);
  std::printf("conversion, copy of numbers and images: %.1f s, %.0f rows/s\n", copy, copyRate);
  std::printf("mariadb-dump | mariadb of numbers and images: %.1f s, %.0f rows/s\n", dump, dumpRate);
  std::printf("conversion / dump pipe rows per second: %.2f (higher is better)\n", copyRate / dumpRate);
  return 0;
}
