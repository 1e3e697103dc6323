// Removing a database from the list.
#include "manager/Umain.h"

void TfmMain::btnDeleteDBClick() {}
