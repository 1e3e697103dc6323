#include "dbserver/ServerProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "dbserver/FirstReservation.h"
#include "dbserver/FolderLocks.h"
#include "dbserver/ListeningSockets.h"
#include "dbserver/NotifySocket.h"
#include "dbserver/ProgramFolderGuard.h"
#include "dbserver/ServerAccount.h"
#include "dbserver/ServerConfig.h"
#include "dbserver/ServerLog.h"
#include "dbserver/ServerOutput.h"
#include "dbserver/ServerProcess.h"
#include "dbserver/ServerProgress.h"
#include "dbserver/ServerReadiness.h"
#include "dbserver/ServiceStatus.h"
#include "dbserver/StarterLifeline.h"
#include "platform/Env.h"
#include "platform/ServerFiles.h"
#include "platform/service/ServiceReporter.h"

namespace dbserver {
namespace {

using platform::service::kRunning;
using platform::service::kStartPending;
using platform::service::kStopped;
using platform::service::kStopPending;

constexpr int kTickMs = 100;
constexpr std::int64_t kCheckPointIntervalNs = 1'000'000'000;

// Blocks the signals the program waits for and returns a descriptor that
// delivers them.
int SignalDescriptor() {
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) throw StartError("cannot receive signals");
  return fd;
}

std::vector<std::string> Paths(const std::vector<DataFile>& files) {
  std::vector<std::string> paths;
  for (const DataFile& file : files) paths.push_back(file.path);
  return paths;
}

// Follows the servers of one start: copies their output into the log,
// measures the reservation's progress, reports the service's states and
// passes a stop request on.
class Supervisor {
 public:
  Supervisor(const std::string& serverBinary, const std::vector<DataFile>& dataFiles, ServerOutput& output,
             ServerLog& log, ServiceStatus& status, int signalFd, int lifeline)
      : serverBinary_(serverBinary),
        dataFiles_(Paths(dataFiles)),
        output_(output),
        log_(log),
        status_(status),
        signalFd_(signalFd),
        lifeline_(lifeline) {}

  // Follows the server of the reservation step until it has ended; true when
  // it made the data files and shut down cleanly, with no stop asked for.
  bool Reserve(ServerProcess& server) {
    Follow(server, nullptr);
    const std::string how = DescribeExit(server.status());
    if (server.status() == 0 && !stopRequested_) {
      log_.AllocationDone();
      log_.Note("the server has made the data files and shut down (" + how + "); starting it to serve");
      return true;
    }
    log_.ServerEnded();
    log_.Note(stopRequested_ ? "the server has shut down on request before the data files were made (" + how + ")"
                             : "the server has ended before the data files were made (" + how + ")");
    return false;
  }

  // Follows the serving server until it has ended (every thread of it) and
  // its output and notifications are read; the exit code.
  int Serve(ServerProcess& server, NotifySocket& notify) {
    Follow(server, &notify);
    log_.ServerEnded();
    const std::string how = DescribeExit(server.status());
    log_.Note(stopRequested_ ? "the server has shut down on request (" + how + ")"
                             : "the server has ended by itself (" + how + ")");
    return server.status() == 0 ? 0 : 1;
  }

 private:
  // `notify` is the serving server's; none for the reservation step, whose
  // server is never ready.
  void Follow(ServerProcess& server, NotifySocket* notify) {
    server_ = &server;
    notify_ = notify;
    progress_.emplace(server.pid(), dataFiles_);
    std::int64_t lastReport = platform::env().MonotonicNs();
    while (!server.Reap()) {
      const bool pending = status_.state() == kStartPending || status_.state() == kStopPending;
      pollfd fds[4] = {{signalFd_, POLLIN, 0},
                       {output_.readFd(), POLLIN, 0},
                       {notify ? notify->fd() : -1, POLLIN, 0},
                       {lifeline_, POLLIN, 0}};
      poll(fds, 4, log_.AllocationPending() || pending ? kTickMs : -1);
      if (fds[3].revents != 0) HandleLifeline();
      HandleSignals();
      HandleNotifications();
      HandleOutput();
      log_.Measure();
      const std::int64_t now = platform::env().MonotonicNs();
      if (pending && now - lastReport >= kCheckPointIntervalNs) {
        // The check point moves only with the server: whoever waits for it
        // tells a slow start from a hung one by it.
        if (progress_->Advanced()) status_.Report(status_.state());
        lastReport = now;
      }
    }
    // What the server said before it ended, to the last line and the last
    // notification.
    HandleOutput();
    if (!partial_.empty()) Line(partial_);
    partial_.clear();
    HandleNotifications();
    log_.Measure();
  }

  void HandleSignals() {
    signalfd_siginfo info{};
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
      if (info.ssi_signo != SIGCHLD) Stop("shutting the server down on request");
  }

  // The program that started this one is gone: nobody would end its server.
  void HandleLifeline() {
    if (!StarterGone(lifeline_)) return;
    lifeline_ = -1;
    Stop("the program that started the server has ended: shutting the server down");
  }

  void Stop(const std::string& why) {
    if (stopRequested_) return;
    stopRequested_ = true;
    log_.Note(why);
    status_.Report(kStopPending);
    server_->RequestStop();
  }

  void HandleNotifications() {
    if (!notify_) return;
    while (const auto message = notify_->Receive(server_->pid())) {
      progress_->Said();
      if (HasField(*message, "READY=1")) Ready();
      if (HasField(*message, "STOPPING=1") && status_.state() != kStopPending) status_.Report(kStopPending);
    }
  }

  void HandleOutput() {
    output_.Read(partial_);
    std::size_t start = 0;
    for (std::size_t nl; (nl = partial_.find('\n', start)) != std::string::npos; start = nl + 1)
      Line(partial_.substr(start, nl - start));
    partial_.erase(0, start);
  }

  void Line(const std::string& line) {
    progress_->Said();
    log_.ServerLine(line);
    if (notify_ && IsReadyLine(line, serverBinary_)) Ready();
  }

  void Ready() {
    if (!running_ && !stopRequested_ && server_->running() && status_.state() != kStopPending) status_.Report(kRunning);
    running_ = true;
  }

  const std::string& serverBinary_;
  const std::vector<std::string> dataFiles_;
  ServerOutput& output_;
  ServerLog& log_;
  ServiceStatus& status_;
  int signalFd_;
  int lifeline_;  // -1 once gone, or when there is none
  ServerProcess* server_ = nullptr;
  NotifySocket* notify_ = nullptr;          // the serving server's
  std::optional<ServerProgress> progress_;  // of the server followed
  std::string partial_;
  bool stopRequested_ = false;
  bool running_ = false;
};

// A server started on a folder without the system tables would make its data
// files there and then give up: nothing is made where no database is.
void RequireSystemTables(const FolderLocks& folders) {
  struct stat st {};
  if (fstatat(folders.dataDir(), "mysql", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
    throw StartError("the data folder " + folders.dataFolder().path +
                     " holds no database (no folder \"mysql\"); the server is not started there");
}

// The program folder's DBServer, which holds my.ini and the program's own log.
std::string ServerFolderOf(const std::string& exePath) {
  return std::filesystem::path(MyIniOfExecutable(exePath)).parent_path().string();
}

// Removes what a failed first start added to the folder, and says so.
void UndoReservation(std::optional<FirstReservation>& reservation, ServerLog* log) {
  if (!reservation || !reservation->pending()) return;
  std::string removed;
  for (const std::string& name : reservation->Undo()) removed += (removed.empty() ? "" : ", ") + name;
  if (log)
    log->Note("the first start failed; removed what it added to the data folder: " +
              (removed.empty() ? std::string("nothing") : removed));
}

}  // namespace

int RunServerProgram(const std::optional<std::string>& serviceName, const std::string& exePath,
                     const std::string& serverBinary, int lifeline) {
  // A starter may leave SIGCHLD ignored, and then the kernel reaps every
  // child at once: the servers' ends would be lost. Before any fork.
  signal(SIGCHLD, SIG_DFL);
  ServiceStatus status(serviceName);
  // Nothing is touched for a process that the service layer does not know as the service.
  if (status.isService() && !status.KnownAsTheService()) {
    std::fprintf(stderr, "mysqld: the service layer does not know this process as the service \"%s\"\n",
                 serviceName->c_str());
    return 1;
  }
  // Leading a process group of its own, the program and its server end
  // together when the group is ended by force.
  if (getpgrp() != getpid()) setpgid(0, 0);

  std::unique_ptr<ServerLog> log;
  std::optional<FirstReservation> reservation;
  bool reported = false;
  int signalFd = -1;
  int code = 1;
  try {
    signalFd = SignalDescriptor();
    ServerConfig config = ReadServerConfig(MyIniOfExecutable(exePath));
    RefuseProgramFolders(config, exePath);
    const std::optional<ServerAccount> account =
        geteuid() == 0 ? std::optional<ServerAccount>(LookUpServerAccount(kServerAccount)) : std::nullopt;
    // From here until the program and its server have ended, no other start
    // touches these folders; nothing is changed in them before. Everything
    // is done on the folders as opened here, and the server gets their paths
    // as resolved then.
    const FolderLocks folders(config);
    config = WithResolvedFolders(config, folders);
    RequireSystemTables(folders);
    const std::string resolved = ResolveUnfinishedReservation(config, folders);
    const bool firstStart = AnyDataFileMissing(config, folders);
    log = std::make_unique<ServerLog>(folders.dataDir(), config.dataDir,
                                      firstStart ? config.dataFiles : std::vector<DataFile>{});
    if (!resolved.empty()) log->Note(resolved, "Warning");
    // The first report, once the log is open: the service layer counts the
    // start as made from here on.
    if (!status.Report(kStartPending))
      throw StartError("the service layer does not know this process as the service \"" + status.name() + "\"");
    reported = true;
    // Listening at once: a client may connect right after the start, and
    // waits for the serving server's greeting.
    std::string warning;
    ListeningSockets sockets(config, warning);
    log->Note("starting the server on " + config.dataDir + ", port " + std::to_string(config.port));
    if (!warning.empty()) log->Note(warning, "Warning");
    if (firstStart) reservation.emplace(config, folders);
    // The server does not make its temporary folder: a database folder that
    // has never been served has none yet.
    const std::vector<OpenedFolder> tempFolders = OpenTemporaryFolders(config, folders, account ? &*account : nullptr);
    if (account)
      for (const std::string& note : GiveDatabaseToAccount(config, folders, tempFolders, *account))
        log->Note(note, "Warning");
    ServerOutput output;
    Supervisor supervisor(serverBinary, config.dataFiles, output, *log, status, signalFd, lifeline);
    bool reserved = true;
    if (reservation) {
      // MariaDB cannot open a new database that was killed before its first
      // clean shutdown: the files are made by a server that nobody reaches
      // and that shuts down before the database is served.
      log->Note("first start on this folder: the server makes the data files before it serves");
      ServerProcess server({.binary = serverBinary,
                            .myIni = config.myIni,
                            .options = ServerFolderOptions(config),
                            .bootstrap = true,
                            .notifyAddress = "",
                            .outputFd = output.writeFd(),
                            .listeningFds = {},  // nobody reaches it
                            .heldFds = folders.fds(),
                            .account = account});
      reserved = supervisor.Reserve(server);
      if (reserved && !reservation->Complete())
        throw StartError("cannot remove " + std::string(platform::kReservationMarker) +
                         " from the data folder: " + std::strerror(errno));
    }
    if (reserved) {
      NotifySocket notify;
      ServerProcess server({.binary = serverBinary,
                            .myIni = config.myIni,
                            .options = ServerFolderOptions(config),
                            .bootstrap = false,
                            .notifyAddress = notify.Address(),
                            .outputFd = output.writeFd(),
                            .listeningFds = sockets.fds(),
                            .heldFds = folders.fds(),
                            .account = account});
      sockets.CloseHere();
      code = supervisor.Serve(server, notify);
    }
  } catch (const FolderInUse& e) {
    // Another start's: its log stays as it is, but for this line.
    if (!AppendToExistingLog(e.dataDir(), e.what(), "ERROR")) AppendToServiceLog(ServerFolderOf(exePath), e.what());
    std::fprintf(stderr, "mysqld: %s\n", e.what());
  } catch (const StartError& e) {
    // A service's standard error reaches no one: a refusal met before the
    // data folder's log was open goes to the program's own log.
    if (log) log->Note(e.what(), "ERROR");
    else AppendToServiceLog(ServerFolderOf(exePath), e.what());
    std::fprintf(stderr, "mysqld: %s\n", e.what());
  }
  // The reservation holds the folders' locks until its undo is done.
  UndoReservation(reservation, log.get());
  reservation.reset();
  if (signalFd >= 0) close(signalFd);
  if (reported) status.Report(kStopped);
  return code;
}

}  // namespace dbserver
