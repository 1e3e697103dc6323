#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/Cp1251.h"

// What a running import has started, recorded beside the my.ini backup in
// DBServer/import.ini, so that the start after a crash of the manager can end
// what the import left running and tell the operator what it left on disk.
// The file exists only while an import runs (or after one was cut short).
struct ImportRecord {
  // The temporary server program: its pid, start time and executable.
  pid_t serverPid = 0;
  std::uint64_t serverStartTime = 0;
  std::string serverExecutable;  // as the file system names it
  // The folder a conversion is filling; "" while none is (code page 1251).
  AnsiString newFolder;
  // The folder of a finished conversion, from the end of its copy until the
  // import has added it to the list (code page 1251).
  AnsiString convertedFolder;
};

// Replaces the record whole; false when it cannot be written.
bool WriteImportRecord(const ImportRecord& record);
// Removes it at the import's end: once the import has ended, and, after a
// conversion, once its database has been added to the list (or refused).
void RemoveImportRecord();

// What the start found of an import that never ended.
struct InterruptedImport {
  bool found = false;           // a record was there
  bool serverEnded = false;     // its temporary server still ran and was ended
  AnsiString incompleteFolder;  // the folder its conversion left unfinished
  AnsiString convertedFolder;   // the folder its conversion finished, perhaps never listed
};

// At start: ends the recorded temporary server when it still runs (only the
// process whose pid, start time and executable match the record, and only
// this program folder's server program), stops the service that served a
// conversion's new folder, logs what it did, and removes the record. The
// folder of a conversion is never touched. A record that cannot be read
// is logged and left as it is.
InterruptedImport FinishInterruptedImport();
