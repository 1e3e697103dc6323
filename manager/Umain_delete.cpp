// Removing a database from the list; its files stay on disk.
#include "manager/FolderLock.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"

void TfmMain::btnDeleteDBClick() {
  if (!FolderLockHeld()) return;
  const int i = lbDBNames->ItemIndex();
  if (i < 0) return;
  const bool activeRemoved = i == ActiveDBIndex;
  // The file first: a removal that cannot be written changes nothing, and
  // the service keeps running.
  const DatabaseList::Result removed = DBPathList->Remove(i);
  if (!removed.Done()) return ShowListRefusal(removed);
  lbDBNames->DeleteItem(i);
  if (DBCount == 0) {
    btnActivate->setEnabled(false);
    ShowNoActiveDatabase();
  }
  if (activeRemoved) {
    SetStatus(vcl::clNavy, Cp("Нет активизированной БД. Остановка службы сервера БД..."));
    lblDBSpaceAvailable->setText(QStringLiteral("---"));
    lblDBRecCount->setText(QStringLiteral("---"));
    StopServiceByName(kDBServiceName, false);
    SetStatus(vcl::clMaroon, Cp("Нет активизированной БД."));
  }
  lbDBNames->SetItemIndex(-1);
  lbDBNamesClick();
}
