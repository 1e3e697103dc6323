#pragma once

#include "manager/DatabaseList.h"
#include "platform/Cp1251.h"

// The files an activation changes before the service restarts: my.ini points
// the server at the entry's folder, and the list marks the entry active. The
// list is compared with the file before my.ini is touched, and both change
// or neither does: when the list cannot be written, my.ini gets its old bytes
// back.
struct ActivationWrite {
  // The list's check before my.ini, or its write after it.
  DatabaseList::Result list;
  bool myIniWritten = false;  // false with list.Done(): WriteMyIni refused or failed, nothing changed
  int myIniError = 0;         // its errno, 0 for a folder that my.ini cannot hold
  bool myIniUnread = false;   // my.ini exists and cannot be read, so it is not written over
  // The list was not written after my.ini was, and my.ini could not get its
  // old bytes back (this errno): it names the new folder while the list keeps
  // its active entry. One ERROR line in the log says so.
  int restoreError = 0;
  bool Done() const { return list.Done() && myIniWritten; }
};

// `folder` is the entry's full path; `index` the entry to mark active.
ActivationWrite WriteActivation(DatabaseList& list, int index, const AnsiString& folder, int sizeMB, int port);
