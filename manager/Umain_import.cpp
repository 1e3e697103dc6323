// Import of a database folder: a database of the current format is taken
// over as it is, an old one is converted through a temporary server.
#include <filesystem>

#include "foundation/Accounts.h"
#include "manager/AllocationWatch.h"
#include "manager/Kolvar_misc.h"
#include "manager/LocalServer.h"
#include "manager/MyIniBackup.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/Process.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/SysPath.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

using vcl::FromQ;
using vcl::ToQ;

namespace {

// How long the temporary server may take to let "root" in, and to end after
// its shutdown request.
constexpr int kTemporaryServerBoundMs = 60000;
// How long the forced end waits for the server processes to go.
constexpr int kForcedEndWaitMs = 10000;

// The folder holds the system tables and the first data file.
bool IsDatabaseFolder(const AnsiString& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(platform::SysPath(folder + "/mysql"), ec) &&
         std::filesystem::exists(platform::SysPath(folder + "/zemtar1.dat"), ec);
}

// In place of ending every server program of the machine: only those of this
// program folder, with their servers.
void EndServerProcessesByForce() {
  platform::KillProcessesOfExecutable(platform::SysText(DBServerProgramPath()), kForcedEndWaitMs);
}

}  // namespace

void TfmMain::btnImportDBClick() {
  const AnsiString source = BrowseForFolder(this,
                                            Cp("Выберите директорию c файлами БД Zemtar для импорта.\n"
                                               "Версия БД должна соответствовать версии Zemtar."),
                                            platform::ProgramFolder());
  if (source.empty()) return;
  const AnsiString failure = Cp("Не удалось импортировать базу данных Zemtar");
  const std::int64_t totalSize = IsDatabaseFolder(source) ? DataFilesSize(source) : 0;
  if (totalSize == 0) return vcl::ShowError(this, failure);
  const int sizeMB = static_cast<int>(totalSize / 1048576);

  AnsiString name = Cp("БД Zemtar №") + std::to_string(lbDBNames->Count() + 1);
  if (!vcl::dialogs().InputQuery(this, Cp("Название БД"),
                                 Cp("База данных Zemtar в указанной\nдиректории была найдена.\n\n"
                                    "Введите название, под которым БД\nбудет добавлена в список:"),
                                 name))
    return;

  edDBName->setText(ToQ(name));
  edDBFolder->setText(ToQ(MakeRelativePath(source)));
  edReservSpace->SetText(std::to_string(sizeMB));
  SetStatus(vcl::clNavy, Cp("Проверка импортируемой базы данных..."));
  lblDBStatus->repaint();
  lblDBRecCount->setText(QStringLiteral("---"));
  pbDBSpace->SetProgress(0);
  pbDBSpace->Refresh();

  // Without its copy my.ini could not be put back: nothing changes then.
  if (!SaveMyIniCopy()) return vcl::ShowError(this, failure);

  bool result = true;
  bool addEntry = true;
  AnsiString entryFolder = source;
  TemporaryServer temporary;
  bool temporaryStarted = false;
  MysqlHandle server;
  try {
    // The probe: the service on the folder, tried with the schema owner.
    WriteMyIni(source, sizeMB, platform::ServicePort());
    StopServiceByName(kDBServiceName, true);
    DBPanel->repaint();
    StartServiceByName(kDBServiceName, true);
    repaint();
    const DBAccounts accounts = ReadDBAccounts();
    server = ConnectLocalServer(platform::ServicePort(), accounts.DBOwnerUser, accounts.DBOwnerPassword);
    if (server) {
      StopServiceByName(kDBServiceName, false);
    } else {
      // An old database: its own server on the folder, opened as "root".
      repaint();
      StopServiceByName(kDBServiceName, true);
      WriteMyIni(source, sizeMB, platform::TemporaryServerPort());
      temporaryStarted = temporary.Start();
      repaint();
      if (temporaryStarted)
        server = temporary.Connect(platform::TemporaryServerPort(), "root", accounts.LegacyRootPassword, kTemporaryServerBoundMs);
      if (!server) {
        vcl::ShowError(this, Cp("Не удалось открыть указанную базу данных."));
        result = false;
      } else if (!vcl::AskYesNo(this, Cp("Обнаружена попытка подключить базу данных,\nсозданную в Zemtar версии "
                                         "1.8.8 или старее.\n\nНеобходимо выполнить конвертацию БД в новый "
                                         "формат,\nсделать это сейчас?\n\nВНИМАНИЕ! Операция может занять "
                                         "длительное время\n(в зависимости от количества записей в БД)."))) {
        vcl::ShowInformation(this, Cp("Операция импорта БД была отмена пользователем."), Cp("Уведомление"));
        mysql_shutdown(server.get(), SHUTDOWN_DEFAULT);
        addEntry = false;
      } else {
        result = ConvertOldDatabase(server.get(), sizeMB, entryFolder);
      }
    }
  } catch (...) {
    server.reset();
    EndServerProcessesByForce();
    RestoreMyIniCopy();
    throw;
  }

  server.reset();
  if (!result)
    EndServerProcessesByForce();
  else if (temporaryStarted)
    temporary.WaitForEnd(kTemporaryServerBoundMs);  // it has been asked to shut down
  RestoreMyIniCopy();

  if (!result) return vcl::ShowError(this, failure);
  if (!addEntry) return;
  AddDatabaseEntry(FromQ(edDBName->text()), MakeRelativePath(entryFolder), edReservSpace->Text());
  if (vcl::AskYesNo(this, Cp("База данных успешно импортирована и добавлена\nв список используемых баз данных.\n\n"
                             "Активизировать ли её для текущего использования?")))
    btnActivateClick();
}
