// Removing a database from the list; its files stay on disk.
#include "foundation/Zemtar_showdebug.h"
#include "manager/FolderLock.h"
#include "manager/ServiceNames.h"
#include "manager/ServiceStop.h"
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
    repaint();
    // Its server ends before the window says so: no server is left serving a
    // folder that is in no list.
    const ServiceStopResult stop = StopServiceWithin(kDBServiceName, [this] { repaint(); });
    if (!stop.stopped)
      ShowDebug(0, 0, "in TfmMain::btnDeleteDBClick() the server's service did not stop: " + stop.cause);
    SetStatus(vcl::clMaroon,
              stop.forced ? Cp("Нет активизированной БД. ") + ForcedStopStatus() : Cp("Нет активизированной БД."));
    if (stop.refusal != 0) ShowServiceRefusal(stop.refusal, Cp("остановите службу в окне \"Служба...\""));
  }
  lbDBNames->SetItemIndex(-1);
  lbDBNamesClick();
}
