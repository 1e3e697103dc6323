// The start-up service check and the service window's button.
#include "manager/Umain.h"

void TfmMain::StartupServiceCheck() {}

void TfmMain::btnServiceClick() {}
