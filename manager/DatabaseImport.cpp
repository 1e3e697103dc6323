#include "manager/DatabaseImport.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Accounts.h"
#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/MyIniBackup.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStop.h"
#include "manager/ServiceWait.h"
#include "manager/ServingCheck.h"
#include "manager/Zemtar_misc.h"
#include "platform/LoopbackPort.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"

namespace svc = platform::service;

namespace {

// How long the temporary server may take to let "root" in, and to end after
// its shutdown request.
constexpr int kTemporaryServerBoundMs = 60000;
// How long the forced end waits for the temporary server's processes to go.
constexpr int kForcedEndWaitMs = 10000;

// Stops the service and waits until it has stopped, also when a stop or a
// start is already under way (the conversion asks for its stop without
// waiting); a stop that does not end is ended by force.
bool StopServiceAndWait(const std::function<void()>& onWait) {
  const ServiceStopResult stop = StopServiceWithin(kDBServiceName, onWait);
  if (!stop.stopped) ShowDebug(0, 0, "in DatabaseImport the server's service did not stop: " + stop.cause);
  return stop.stopped;
}

}  // namespace

std::int64_t ImportableDataSize(const AnsiString& folder) {
  return HoldsDatabaseFiles(folder) ? DataFilesSize(folder) : 0;
}

DatabaseImport::DatabaseImport(AnsiString source, int sizeMB, Window& window)
    : source_(std::move(source)), sizeMB_(sizeMB), window_(window) {}

DatabaseImport::~DatabaseImport() { Undo(); }

DatabaseImport::Outcome DatabaseImport::Run() {
  Outcome outcome;
  // Without its copy my.ini could not be put back: nothing changes then.
  myIniSaved_ = SaveMyIniCopy();
  if (myIniSaved_) outcome = ProbeAndOpen();
  failed_ = outcome.result == Result::Failed;
  Undo();
  outcome.serviceBack = serviceBack_;
  return outcome;
}

// The probe: the service on the folder, tried with the schema owner.
DatabaseImport::Outcome DatabaseImport::ProbeAndOpen() {
  if (!WriteMyIni(source_, sizeMB_, platform::ServicePort())) return {};
  TouchService();
  if (!StopServiceAndWait([this] { window_.RepaintPanel(); })) return {};
  window_.RepaintPanel();
  switch (ProbeService()) {
    case Probe::Current:
      StopServiceByName(kDBServiceName, false);
      return {Result::Current, source_};
    case Probe::Old: return OpenOldDatabase();
    case Probe::Failed: break;
  }
  return {};
}

// The service is waited for as an activation waits for it, as long as its
// server makes progress; only the server's own refusal of the schema owner
// makes the database an old one, never a wait that ran out.
DatabaseImport::Probe DatabaseImport::ProbeService() {
  const auto failed = [](const AnsiString& cause) {
    ShowDebug(0, 0, "in DatabaseImport the probe of the folder failed: " + cause);
    return Probe::Failed;
  };
  if (!StartServiceByName(kDBServiceName, false)) return failed("the service's start was refused");
  const std::optional<ServerTarget> target = ConfiguredServerTarget();
  if (!target) return failed("my.ini names no data folder or port");
  const ServingResult served = WaitUntilServing(*target, kServingBoundMs, [this] { window_.RepaintWindow(); });
  window_.RepaintWindow();
  // The working account refused is no verdict yet: the schema owner decides.
  if (!served.serving && GetServiceState(kDBServiceName) != static_cast<int>(svc::kRunning))
    return failed(served.cause);
  const DBAccounts accounts = ReadDBAccounts();
  bool refused = false;
  server_ = ConnectLocalServer(target->port, accounts.DBOwnerUser, accounts.DBOwnerPassword, &refused);
  if (!server_)
    return refused ? Probe::Old : failed(served.serving ? "the schema owner's connection failed" : served.cause);
  std::string error;
  const std::vector<std::string> row = QueryFirstRow(server_.get(), "SELECT @@datadir", error);
  if (row.empty() || !SameFolder(row[0], platform::SysPath(target->dataFolder)))
    return failed("the server on port " + std::to_string(target->port) + " does not serve \"" + target->dataFolder +
                  "\"");
  return Probe::Current;
}

// An old database: its own server on the folder, opened as "root".
DatabaseImport::Outcome DatabaseImport::OpenOldDatabase() {
  server_.reset();
  window_.RepaintWindow();
  // Whatever answers on a port that another program holds is not the server
  // this import starts: it might serve any database.
  const int port = platform::TemporaryServerPort();
  if (!platform::LoopbackPortFree(port)) {
    ShowDebug(0, 0, "the temporary server's port " + std::to_string(port) + " is in use: the import stops");
    window_.ReportTemporaryPortBusy(port);
    return {};
  }
  if (!StopServiceAndWait([this] { window_.RepaintWindow(); })) return {};
  if (!WriteMyIni(source_, sizeMB_, port)) return {};
  temporaryStarted_ = temporary_.Start();
  if (temporaryStarted_) Record();
  window_.RepaintWindow();
  if (temporaryStarted_)
    server_ = temporary_.Connect(port, "root", ReadDBAccounts().LegacyRootPassword, kTemporaryServerBoundMs);
  if (server_) {
    if (const std::string why = temporary_.WhyNotServing(server_.get(), source_); !why.empty()) {
      ShowDebug(0, 0, platform::FromSysText(why));
      server_.reset();
    }
  }
  if (!server_) {
    window_.ReportOldDatabaseUnopened();
    return {};
  }
  if (!window_.ConfirmConversion()) {
    mysql_shutdown(server_.get(), SHUTDOWN_DEFAULT);
    return {Result::Declined, {}};
  }
  AnsiString newFolder;
  const bool converted = window_.ConvertOldDatabase(server_.get(), sizeMB_, newFolder, [this](const AnsiString& f) {
    record_.newFolder = f;
    Record();
  });
  if (!converted) return {};
  // The new database is whole: nothing of it is left unfinished any more,
  // and the record names it until the caller has listed it.
  record_.newFolder.clear();
  record_.convertedFolder = newFolder;
  Record();
  return {Result::Converted, newFolder};
}

void DatabaseImport::Record() {
  record_.serverPid = temporary_.pid();
  record_.serverStartTime = temporary_.startTime();
  record_.serverExecutable = temporary_.executable();
  if (WriteImportRecord(record_)) recorded_ = true;
  else ShowDebug(0, 0, "the import's record DBServer/import.ini cannot be written");
}

void DatabaseImport::TouchService() {
  if (serviceTouched_) return;
  const int state = GetServiceState(kDBServiceName);
  serviceWasRunning_ = state == static_cast<int>(platform::service::kRunning) ||
                       state == static_cast<int>(platform::service::kStartPending);
  serviceTouched_ = true;
}

// Each step undoes one change and is done once; an import that ends early
// (its window gone with an exception) is undone as well.
void DatabaseImport::Undo() {
  server_.reset();
  if (temporaryStarted_) {
    // Asked to shut down when the import went its way; ended by force when it
    // failed or does not end in time.
    if (failed_ || !temporary_.WaitForEnd(kTemporaryServerBoundMs)) temporary_.EndByForce(kForcedEndWaitMs);
    temporaryStarted_ = false;
  }
  if (recorded_ && record_.convertedFolder.empty()) {
    RemoveImportRecord();
    recorded_ = false;
  }
  // The service ran the probe or the conversion's new folder: it ends before
  // my.ini names its own folder again.
  // A service that is still start pending (a slow recovery) is ended too.
  if (serviceTouched_) StopServiceAndWait([this] { window_.RepaintWindow(); });
  bool myIniRestored = true;
  if (myIniSaved_) {
    myIniRestored = RestoreMyIniCopy();
    myIniSaved_ = false;
  }
  if (serviceTouched_ && serviceWasRunning_) serviceBack_ = RestartService(myIniRestored);
  serviceTouched_ = false;
}

bool DatabaseImport::RestartService(bool myIniRestored) {
  const auto notBack = [](const AnsiString& cause) {
    ShowDebug(0, 0,
              "in DatabaseImport the server's service does not serve its database again after the import: " + cause);
    return false;
  };
  // my.ini still names what the import pointed it at.
  if (!myIniRestored) return notBack("DBServer/my.ini could not be restored, so the service is not started");
  if (!StartServiceByName(kDBServiceName, false)) return notBack("its start was refused");
  const std::optional<ServerTarget> target = ConfiguredServerTarget();
  if (!target) {
    svc::ServiceStatus status;
    if (svc::QueryServiceStatus(platform::SysText(kDBServiceName), status) == svc::kSuccess &&
        WaitForServiceState(kDBServiceName, svc::kRunning, status))
      return true;
    return notBack("it did not run (my.ini names no data folder or port)");
  }
  const ServingResult served = WaitUntilServing(*target, kServingBoundMs, [this] { window_.RepaintWindow(); });
  return served.serving || notBack(served.cause);
}
