/*
 * Changes my.ini and the list's active index together: the list is checked first, my.ini's old
 * bytes are kept before it is written, and a failed list write gives them back.
 */
#include "manager/EntryActivation.h"

#include <cerrno>
#include <cstring>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/MyIniBackup.h"
#include "platform/ProgramFolder.h"

ActivationWrite WriteActivation(DatabaseList& list, int index, const AnsiString& folder, int sizeMB, int port) {
  ActivationWrite result;
  // A list that changed behind the window refuses before my.ini changes.
  result.list = list.Check();
  if (!result.list.Done()) return result;
  // Taken before WriteMyIni, so Restore has the old bytes to give back.
  const MyIniSnapshot before;
  result.myIniWritten = WriteMyIni(folder, sizeMB, port, &result.myIniError);
  if (!result.myIniWritten) {
    result.myIniUnread = before.ReadError() != 0 && before.ReadError() != ENOENT;
    return result;
  }
  result.list = list.Activate(index);
  if (result.list.Done()) return result;
  // result.list keeps the refusal; my.ini is put back so both files stay as they were.
  result.restoreError = before.Restore();
  if (result.restoreError != 0)
    ShowDebug(0, 0,
              "\"" + platform::ProgramFile("DBServer/my.ini") + "\" cannot be given back its old text (" +
                  std::strerror(result.restoreError) + ") after the list of databases was not written: it names " +
                  "the data folder \"" + folder + "\" while the list keeps its active entry");
  return result;
}
