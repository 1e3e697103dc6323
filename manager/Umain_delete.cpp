// Removing a database from the list; its files stay on disk.
#include "manager/KolvarIni.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"

void TfmMain::btnDeleteDBClick() {
  const int i = lbDBNames->ItemIndex();
  if (i < 0) return;
  lbDBNames->DeleteItem(i);
  DBPathList->Delete(i);
  const int oldCount = DBCount;
  --DBCount;
  if (DBCount == 0) {
    btnActivate->setEnabled(false);
    ShowNoActiveDatabase();
  }
  if (i < ActiveDBIndex) {
    --ActiveDBIndex;
  } else if (i == ActiveDBIndex) {
    ActiveDBIndex = -1;
    SetStatus(vcl::clNavy, Cp("Нет активизированной БД. Остановка службы сервера БД..."));
    lblDBSpaceAvailable->setText(QStringLiteral("---"));
    lblDBRecCount->setText(QStringLiteral("---"));
    StopServiceByName(kDBServiceName, false);
    SetStatus(vcl::clMaroon, Cp("Нет активизированной БД."));
  }
  std::vector<kolvar_ini::EntryText> remaining;
  for (int n = 0; n < DBCount; ++n)
    remaining.push_back({lbDBNames->Item(n), DBPathList->Names(n), DBPathList->ValueFromIndex(n)});
  kolvar_ini::RewriteAfterRemoval(kolvar_ini::Path(), ActiveDBIndex, oldCount, remaining);
  lbDBNames->SetItemIndex(-1);
  lbDBNamesClick();
}
