// Linked with the core libraries alone (see NoWidgets.cmake); it is built,
// never run, but does something of each core so that it stays a program.
#include "foundation/Zemtar_mysql.h"
#include "manager/AllocationWatch.h"
#include "manager/KolvarIni.h"
#include "manager/Zemtar_misc.h"

int main() {
  const bool connected = OpenDBConnection(0, false, 0, 0);
  return connected && GetNumberHash("1") != 0 && GaugePosition(1, 1, 100) > 0 && !kolvar_ini::Path().empty() ? 0 : 1;
}
