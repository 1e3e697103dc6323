// Activation of a database and the allocation watch.
#include "manager/Umain.h"

void TfmMain::ReactivateAtStartup() {
  lbDBNames->SetItemIndex(ActiveDBIndex);
  lbDBNamesClick();
  btnActivateClick();
}

void TfmMain::btnActivateClick() {}

void TfmMain::KolvarTimerTimer() {}
