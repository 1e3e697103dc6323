// Import of a database folder.
#include "manager/Umain.h"

void TfmMain::btnImportDBClick() {}
