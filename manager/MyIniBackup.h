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

// Whether `copy` is a whole copy of the my.ini that an import saved, judged
// against `current`, the my.ini that the import left: section mysqld holds
// port, basedir and every other key that `current` holds there, but for the
// data folder's keys that the import may have added (an import can run
// before the first activation wrote them).
bool IsCompleteMyIni(std::string_view copy, std::string_view current);

// The bytes of my.ini at one moment, put back when the change that followed
// has to be undone (an activation whose list could not be written).
class MyIniSnapshot {
 public:
  MyIniSnapshot();
  // 0, ENOENT when there was no my.ini, or why it could not be read.
  int ReadError() const { return readError_; }
  // Puts the bytes back (removes a my.ini that did not exist then): 0, or the
  // errno of the failed write (or of the read, when the bytes could not be
  // read then). The caller tells of a failure.
  int Restore() const;

 private:
  std::string text_;
  int readError_;
};
