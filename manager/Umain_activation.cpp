// Activation of a database: the server's configuration, the restart of the
// service and the allocation watch.
#include <QApplication>
#include <cerrno>
#include <optional>

#include "foundation/Zemtar_showdebug.h"
#include "manager/AllocationWatch.h"
#include "manager/EntryActivation.h"
#include "manager/FileErrors.h"
#include "manager/FolderLock.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServerSpace.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceRefusal.h"
#include "manager/ServiceStop.h"
#include "manager/ServingCheck.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceReporter.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

namespace svc = platform::service;

namespace {

// Three outcomes, so that a folder that cannot be searched is told apart from a missing file;
// btnActivateClick stops on Unknown instead of taking the file as absent.
enum class FileState { Present, Missing, Unknown };

// Unknown when the file system cannot tell, as below a folder that cannot be
// searched.
FileState StateOf(const AnsiString& path) {
  platform::FileInfo info;
  // Status gives 0 when the file exists and an errno-style code otherwise.
  const int rc = platform::files().Status(platform::SysPath(path), info);
  if (rc == 0) return FileState::Present;
  // ENOTDIR counts as missing because a part of the path is a file, so nothing can lie below it;
  // any other code, such as EACCES, is Unknown.
  return rc == ENOENT || rc == ENOTDIR ? FileState::Missing : FileState::Unknown;
}

// The server's configuration file; its path is named in the boxes about my.ini.
AnsiString MyIniPath() { return platform::ProgramFile("DBServer/my.ini"); }

}  // namespace

// The entry is selected and lbDBNamesClick fills the parameter group first, because
// btnActivateClick reads the folder and size from edDBFolder and edReservSpace.
void TfmMain::ReactivateAtStartup() {
  lbDBNames->SetItemIndex(ActiveDBIndex);
  lbDBNamesClick();
  btnActivateClick();
}

void TfmMain::btnActivateClick() {
  // Without the folder lock the click does nothing and shows nothing.
  if (!FolderLockHeld()) return;
  const AnsiString stored = vcl::FromQ(edDBFolder->text());
  // An empty folder field means there is nothing to activate.
  if (stored.empty()) return;
  const AnsiString folder = MakeAbsolutePath(stored);
  if (!AcceptFolderName(folder)) return;
  const int sizeMB = edReservSpace->Value();
  // A folder that cannot be searched (or a my.ini that cannot be written)
  // ends the activation before anything changes.
  const AnsiString failure =
      Cp("Ошибка при активизации базы данных \"") + lbDBNames->Item(lbDBNames->ItemIndex()) + "\"";
  // The first data file decides whether space must still be reserved: only when it is Missing does
  // the free-space check below run.
  const FileState firstDataFile = StateOf(folder + "/zemtar1.dat");
  if (firstDataFile == FileState::Unknown) return SetStatus(vcl::clMaroon, failure);
  // No server where no database is: nothing is written there, nor is my.ini
  // pointed there, where a later start would find it.
  if (!HoldsSystemTables(folder)) {
    ShowDebug(0, 0, "in TfmMain::btnActivateClick() " + NoDatabaseCause(folder));
    return SetStatus(vcl::clMaroon, failure);
  }
  if (firstDataFile == FileState::Missing && !HasFreeSpace(SpaceNeededMB(sizeMB), folder)) {
    vcl::ShowError(this, Cp("По пути:\n\"") + folder + Cp("\"\nнет достаточно свободного места для выделения его\n") +
                             Cp("под базу данных Zemtar с указанными вами параметрами."));
    return;
  }
  const int index = lbDBNames->ItemIndex();
  // Activating the entry that is already active changes only the status text, to the "anew"
  // wording.
  const bool again = index == ActiveDBIndex;
  // The list as the file holds it, then my.ini and the list both change, or
  // neither does.
  const ActivationWrite written = WriteActivation(*DBPathList, index, folder, sizeMB, platform::ServicePort());
  // The list was not changed; a nonzero restoreError means my.ini still points at the new folder
  // while the list keeps the old active entry, so the box says both.
  if (!written.list.Done()) {
    AnsiString notRestored;
    if (written.restoreError != 0)
      notRestored = Cp("\n\nФайл настроек сервера БД не удалось вернуть в прежнее состояние:\n\"") + MyIniPath() +
                    "\"" + Cp("\nПричина: ") + FileErrorText(written.restoreError) +
                    Cp(".\n\nОн указывает на папку\n\"") + folder +
                    Cp("\",\nа активной в списке осталась прежняя база данных.\n"
                       "Устраните причину и активизируйте нужную базу данных заново.");
    // A list that took what the file holds shows it; the status line with it.
    if (!written.list.Reloaded()) SetStatus(vcl::clMaroon, failure);
    return ShowListRefusal(written.list, notRestored);
  }
  // The list changed but my.ini was not written; the box tells whether it could not be read or
  // could not be written.
  if (!written.myIniWritten) {
    SetStatus(vcl::clMaroon, failure);
    return ShowMyIniRefusal(written.myIniError, written.myIniUnread);
  }
  const AnsiString name = lbDBNames->Item(index);
  SetStatus(vcl::clNavy, Cp(again ? "Активация заново базы данных \"" : "Активация базы данных \"") + name + "\"...");
  // The restart of the service and the allocation wait run in KolvarTimerTimer when the timer
  // fires, not in the click; the button stays disabled meanwhile and the list is repainted to move
  // the active mark.
  btnActivate->setEnabled(false);
  lbDBNames->viewport()->repaint();
  lblDBSpaceAvailable->setText(QStringLiteral("---"));
  lblDBRecCount->setText(QStringLiteral("---"));
  KolvarTimer->start();
}

void TfmMain::ShowMyIniRefusal(int error, bool unread) {
  const AnsiString file = "\n\"" + MyIniPath() + "\"";
  const AnsiString reason = Cp("\nПричина: ") + FileErrorText(error) + ".";
  const AnsiString notActivated = Cp("\n\nБаза данных не активизирована.");
  // An error of 0 is not a file error: it stands for a program folder path that my.ini cannot
  // hold.
  if (error == 0)
    return vcl::ShowError(this, Cp("Путь к папке программы содержит недопустимые символы (кавычки, обратную косую "
                                   "черту или управляющие символы):\n\"") +
                                    platform::ProgramFolder() + "\"" + notActivated);
  if (unread)
    return vcl::ShowError(this, Cp("Не удалось прочитать файл настроек сервера БД, поэтому он не перезаписан:") + file +
                                    reason + notActivated);
  vcl::ShowError(this, Cp("Не удалось записать файл настроек сервера БД:") + file + reason + notActivated);
}

void TfmMain::ShowServiceRefusal(std::uint32_t error, const AnsiString& retry) {
  vcl::ShowError(this, ServiceRefusalText(error, retry));
}

void TfmMain::KolvarTimerTimer() {
  // ActiveDBIndex was set by WriteActivation, so the name below is the entry just activated.
  if (!FolderLockHeld()) return KolvarTimer->stop();
  const AnsiString name = lbDBNames->Item(ActiveDBIndex);
  const AnsiString failure = Cp("Ошибка при активизации базы данных \"") + name + "\"";
  const auto logNotActivated = [&name](const AnsiString& cause) {
    ShowDebug(0, 0, "in TfmMain::KolvarTimerTimer() database \"" + name + "\" not activated: " + cause);
  };
  // The activation ends here, whatever happens below.
  KolvarTimer->stop();
  const auto refused = [&](std::uint32_t error, const AnsiString& cause) {
    SetStatus(vcl::clMaroon, failure);
    logNotActivated(cause);
    ShowServiceRefusal(error, Cp("активизируйте базу данных заново"));
  };
  const int state = GetServiceState(kDBServiceName);
  // GetServiceState gives either a state code or a service-layer error, and an error goes to the
  // refusal box as it stands.
  if (!IsServiceStateCode(state)) return refused(static_cast<std::uint32_t>(state), StateQueryRefusal(state));
  // A service in any state but stopped is stopped first, so the start below reads the rewritten
  // my.ini.
  if (state != svc::kStopped) {
    SetStatus(vcl::clNavy, Cp("Остановка службы сервера БД..."));
    repaint();
    const ServiceStopResult stop = StopServiceWithin(kDBServiceName, [this] { repaint(); });
    if (stop.forced) {
      SetStatus(vcl::clNavy, ForcedStopStatus());
      repaint();
    }
    // A nonzero refusal means the service layer refused the stop and gets a box; otherwise the
    // stop only ran out of time, which is logged with the maroon status.
    if (!stop.stopped) {
      if (stop.refusal != 0) return refused(stop.refusal, stop.cause);
      SetStatus(vcl::clMaroon, failure);
      return logNotActivated("the service did not stop: " + stop.cause);
    }
  }
  SetStatus(vcl::clNavy, Cp("Запуск службы сервера БД..."));
  repaint();
  // The server starts only where my.ini finds a database, and the status
  // turns green only once that database is served.
  const std::optional<ServerTarget> target = ConfiguredServerTarget();
  // my.ini is read back rather than trusted, because the file may have changed since the click.
  if (!target || !HoldsSystemTables(target->dataFolder)) {
    SetStatus(vcl::clMaroon, failure);
    logNotActivated(target ? NoDatabaseCause(target->dataFolder) : AnsiString("my.ini names no data folder or port"));
    return;
  }
  // A non-empty cause means my.ini's data folder is not the folder in the parameter group, so
  // starting would serve another database.
  if (const AnsiString otherFolder = OtherFolderCause(*target, MakeAbsolutePath(vcl::FromQ(edDBFolder->text())));
      !otherFolder.empty()) {
    SetStatus(vcl::clMaroon, failure);
    return logNotActivated(otherFolder);
  }
  // The logs are marked before the start, so ShowServerRefusal reports only what this start wrote.
  const ServerLogMarks marks = MarkServerLogs(target->dataFolder);
  bool served = false;
  const bool started = StartServiceByName(kDBServiceName, false);
  if (!started) {
    SetStatus(vcl::clMaroon, failure);
  } else if (WaitForSpaceAllocation(vcl::FromQ(edDBFolder->text()), edReservSpace->Value())) {
    const ServingResult serving = WaitUntilServing(*target, kServingBoundMs, [this] { repaint(); });
    served = serving.serving;
    if (served) {
      SetStatus(vcl::clDarkGreen, Cp("База данных \"") + name + Cp("\" активизирована."));
    } else {
      SetStatus(vcl::clMaroon, failure);
      logNotActivated(serving.cause);
      // A refused service query gets the service box and skips the server-log box.
      if (serving.queryRefusal != 0)
        return ShowServiceRefusal(serving.queryRefusal, Cp("активизируйте базу данных заново"));
    }
  }
  // Reached after a failed start, a failed allocation or a server that never served; the server's
  // own errors explain which.
  if (!served) ShowServerRefusal(marks, name, started);
}

void TfmMain::ShowServerRefusal(const ServerLogMarks& marks, const AnsiString& name, bool started) {
  const ServerRefusal refusal = ServerRefusalSince(marks);
  // When the server wrote no errors since the marks, no box or log entry appears.
  if (refusal.empty()) return;
  const auto log = [&marks](const AnsiString& error) {
    ShowDebug(0, 0, "in TfmMain::KolvarTimerTimer() the server program on \"" + marks.dataFolder + "\": " + error);
  };
  for (const AnsiString& error : refusal.program) log(error);
  // After a start the line of the failed wait names the data folder log's
  // error, and the log holds the rest.
  if (!started)
    for (const AnsiString& error : refusal.dataFolder) log(error);
  // The box stays readable: the first lines name the cause, the logs hold all.
  constexpr std::size_t kShownLines = 8;
  // Program errors come first, then the data folder's; with 5 and 6 lines, the box shows the 5 and
  // the first 3 of the 6, then "...".
  std::vector<AnsiString> errors = refusal.program;
  errors.insert(errors.end(), refusal.dataFolder.begin(), refusal.dataFolder.end());
  AnsiString shown;
  for (std::size_t i = 0; i < errors.size() && i < kShownLines; ++i) shown += "\n" + errors[i];
  if (errors.size() > kShownLines) shown += "\n...";
  vcl::ShowError(this, Cp("База данных \"") + name + Cp("\" не активизирована: программа сервера БД сообщила:") +
                           shown);
}

bool TfmMain::WaitForSpaceAllocation(const AnsiString& stored, int sizeMB) {
  const AnsiString folder = MakeAbsolutePath(stored);
  DBStatusPanel->repaint();
  // Space that is already reserved needs no watch: the gauge is shown full and the call succeeds
  // at once.
  if (SpaceAlreadyAllocated(folder, sizeMB)) {
    pbDBSpace->SetProgress(pbDBSpace->MaxValue());
    pbDBSpace->Refresh();
    return true;
  }
  // The watch is given the gauge's maximum so its ticks come already scaled to pbDBSpace.
  AllocationWatch watch(folder, sizeMB, pbDBSpace->MaxValue());
  SetStatus(vcl::clNavy, Cp("Выделение места на диске для базы данных..."));
  lblDBStatus->repaint();
  lblDBRecCount->setText(QStringLiteral("---"));
  pbDBSpace->SetProgress(0);
  pbDBSpace->Refresh();
  for (;;) {
    watch.Wait();
    repaint();
    // A negative gauge in a tick means the log gave no new position, so the gauge keeps its place.
    const AllocationWatch::Tick tick = watch.NextTick();
    if (tick.gauge >= 0) {
      pbDBSpace->SetProgress(tick.gauge);
      pbDBSpace->Refresh();
    }
    switch (tick.state) {
      case AllocationWatch::State::Running: continue;
      // With no log to follow, false returns without a status of its own; the caller sets the
      // maroon status.
      case AllocationWatch::State::NoLog: return false;
      case AllocationWatch::State::Allocated:
        SetStatus(vcl::clDarkGreen, Cp("Выделение места на диске для БД завершено успешно."));
        lblDBStatus->repaint();
        pbDBSpace->SetProgress(pbDBSpace->MaxValue());
        pbDBSpace->Refresh();
        repaint();
        // One more wait keeps the full gauge and the green status on screen before the caller goes
        // on.
        watch.Wait();
        repaint();
        return true;
      case AllocationWatch::State::Failed:
        SetStatus(vcl::clMaroon, Cp("Произошла ошибка при выделении места на диске для БД."));
        lblDBStatus->repaint();
        // The cause goes only to the debug log; the status line carries the short message.
        ShowDebug(0, 0,
                  "in TfmMain::WaitForSpaceAllocation() the server did not reserve the space in \"" + folder +
                      "\": " + watch.FailureCause());
        return false;
    }
  }
}
