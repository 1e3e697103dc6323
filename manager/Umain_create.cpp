// Creating a database: the entering state of the parameter group.
#include "manager/Umain.h"

void TfmMain::btnCreateDBClick() {}

void TfmMain::btnDBFolderClick() {}

void TfmMain::btnCreateDBApplyClick() {}
