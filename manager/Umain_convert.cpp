// Conversion of an old-format database: a new folder served by the service,
// filled table by table from the temporary server.
#include <mysql.h>

#include <exception>
#include <optional>

#include "foundation/Zemtar_mysql.h"
#include "manager/AllocationWatch.h"
#include "manager/FolderLock.h"
#include "manager/Kolvar_misc.h"
#include "manager/OldDatabaseCopy.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/ServerPorts.h"
#include "platform/vcl/Dialogs.h"

using old_database::OldTable;

namespace {

struct TableTexts {
  OldTable table;
  const char* status;   // while it is copied
  const char* failure;  // before the error text in brackets
};

constexpr TableTexts kTables[] = {
    {OldTable::Numbers, "Копирование номеров из протокола в новую БД...",
     "Не удалось скопировать распознанные номера из старой БД.\n\n["},
    {OldTable::CheckList, "Копирование номеров из списка сверки в новую БД...",
     "Не удалось скопировать номера из списка сверки старой БД.\n\n["},
    {OldTable::Groups, "Копирование групп/расписаний в новую БД...",
     "Не удалось скопировать группы/расписания из старой БД.\n\n["},
};

}  // namespace

bool TfmMain::ConvertOldDatabase(MYSQL* oldDb, int sizeMB, AnsiString& newFolder,
                                 const std::function<void(const AnsiString&)>& filling) {
  mysql_query(oldDb, "SET NAMES cp1251");
  mysql_query(oldDb, "USE `ZemtarDB`");
  const std::optional<AnsiString> chosen = BrowseNameableFolder(
      Cp("Укажите директорию для создания новой БД Zemtar.\nПрограмма скопирует данные из старой БД в новую."));
  newFolder = chosen.value_or("");
  // The operator took a while to choose: the lock is looked at again.
  const bool prepared = chosen && FolderLockHeld() && PrepareNewDatabaseFolder(newFolder, sizeMB);
  bool opened = false;
  bool result = false;
  if (prepared) {
    if (filling) filling(newFolder);
    SetStatus(vcl::clNavy, Cp("Запуск службы сервера БД..."));
    lblDBStatus->repaint();
    // Without my.ini pointing at the new folder the service would start on
    // the old database, which the temporary server holds.
    if (WriteMyIni(newFolder, sizeMB, platform::ServicePort()) && StartServiceByName(kDBServiceName, false) &&
        WaitForSpaceAllocation(newFolder, sizeMB)) {
      repaint();
      opened = true;
      result = OpenDBConnection(0, true, platform::ServicePort(), 1) && CopyOldTables(oldDb);
    }
  }
  if (opened) CloseDBConnection(0);
  if (prepared) StopServiceByName(kDBServiceName, false);
  if (!result) vcl::ShowError(this, Cp("Не удалось создать новую базу данных\nдля конвертации старой."));
  mysql_shutdown(oldDb, SHUTDOWN_DEFAULT);
  return result;
}

bool TfmMain::CopyOldTables(MYSQL* oldDb) {
  // A copier that cannot be made (no thread for its reader, say) copies nothing.
  std::optional<old_database::Copier> made;
  try {
    made.emplace(oldDb, MySQLConn[0], platform::ProgramFile("ImgSQLText.txt"));
  } catch (const std::exception&) {
    return false;
  }
  old_database::Copier& copier = *made;
  const auto moveGauge = [this](int copied, int count) {
    pbDBSpace->SetProgress(GaugePosition(copied, count, pbDBSpace->MaxValue()));
  };
  bool allCopied = true;
  for (const TableTexts& t : kTables) {
    SetStatus(vcl::clNavy, Cp(t.status));
    lblDBStatus->repaint();
    lblDBRecCount->setText(QStringLiteral("---"));
    pbDBSpace->SetProgress(0);
    pbDBSpace->Refresh();
    if (!copier.Copy(t.table, moveGauge)) {
      vcl::ShowError(this, Cp(t.failure) + copier.LastError() + "]");
      allCopied = false;
    }
  }
  return allCopied;
}
