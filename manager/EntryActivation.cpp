#include "manager/EntryActivation.h"

#include "manager/Kolvar_misc.h"
#include "manager/MyIniBackup.h"

ActivationWrite WriteActivation(DatabaseList& list, int index, const AnsiString& folder, int sizeMB, int port) {
  ActivationWrite result;
  const MyIniSnapshot before;
  result.myIniWritten = WriteMyIni(folder, sizeMB, port);
  if (!result.myIniWritten) return result;
  result.list = list.Activate(index);
  if (!result.list.Done()) before.Restore();
  return result;
}
