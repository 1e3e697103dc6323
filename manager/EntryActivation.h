#pragma once

#include "manager/DatabaseList.h"
#include "platform/Cp1251.h"

// The files an activation changes before the service restarts: my.ini points
// the server at the entry's folder, and the list marks the entry active. Both
// change or neither does: when the list cannot be written, my.ini gets its
// old bytes back.
struct ActivationWrite {
  bool myIniWritten = false;  // false: WriteMyIni refused or failed, nothing changed
  DatabaseList::Result list;  // the list's write, when my.ini was written
  bool Done() const { return myIniWritten && list.Done(); }
};

// `folder` is the entry's full path; `index` the entry to mark active.
ActivationWrite WriteActivation(DatabaseList& list, int index, const AnsiString& folder, int sizeMB, int port);
