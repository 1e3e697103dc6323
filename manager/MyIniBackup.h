#pragma once

#include <string>
#include <string_view>

// DBServer/my.ini is saved as DBServer/my_copy.ini while an import points the
// server elsewhere, and put back at its end. Both copies are whole-file
// replacements: my_copy.ini either does not exist or is a complete copy, and
// my.ini is either the old or the restored file. A file that exists and
// cannot be read is never written over; every refusal and failure is one
// ERROR line in the log.

// Copies my.ini over my_copy.ini; false, with no new copy made, when the copy
// cannot be made.
bool SaveMyIniCopy();

// Copies my_copy.ini back over my.ini and deletes the copy. When the copy
// back fails the copy stays, so that the next start can restore it.
bool RestoreMyIniCopy();

// At start: the temporaries that killed writers of my.ini and my_copy.ini
// left are removed; a copy left behind by an import that never ended is
// restored when it is complete (IsCompleteMyIni); any other copy stays where
// it is, my.ini is not touched and one ERROR line goes to the log. True when a
// copy was restored.
bool RestoreMyIniLeftByImport();

// The text holds section mysqld with the keys that my.ini has from its
// installation on: port and basedir (the other keys WriteMyIni writes come
// with the first activation, and an import may run before any).
bool IsCompleteMyIni(std::string_view text);

// The bytes of my.ini at one moment, put back when the change that followed
// has to be undone (an activation whose list could not be written).
class MyIniSnapshot {
 public:
  MyIniSnapshot();
  // Puts the bytes back (removes a my.ini that did not exist then); false
  // when they could not be read then or cannot be written now.
  bool Restore() const;

 private:
  std::string text_;
  int readError_;
};
