#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbserver/FolderLocks.h"
#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// The first start of the server on a database folder: the server in its
// bootstrap mode, serving nobody, makes InnoDB's data files at their full
// size, its redo log and its other files and shuts down cleanly; only then is
// the database served. From just before that step until it has ended well, a
// marker in the data folder (platform::kReservationMarker, the program's own
// file, never the server account's) lists the entries the folders held before
// it. A step that fails or is cut short is undone: of what the folders hold
// then, only the server's own files (DatabaseEntries.h) that the list does not
// name are removed, so that the folder is as it was and the next start
// reserves afresh. Nothing that a marker stands for has been served. The
// operator's entries and everything that was there before are never touched.
// The caller holds the folders' locks throughout.
class FirstReservation {
 public:
  // Lists the folders' entries (kept here for the undo) and writes the
  // marker (whole, synced). Raises StartError when it cannot.
  FirstReservation(const ServerConfig& config, const FolderLocks& folders);
  FirstReservation(const FirstReservation&) = delete;
  FirstReservation& operator=(const FirstReservation&) = delete;

  // The server has shut down after making the data files: once each of them
  // is there at its reserved size (else StartError, naming the file), they
  // are the database's. Removes the marker for good (the folder synced)
  // before anyone is served; false when it cannot. In both failures the
  // reservation is still to be undone.
  bool Complete();
  // The reservation failed: removes what it added to the folders by the lists
  // kept here (never by the file on disk, which lies in a folder the server's
  // account may write), then the marker. Gives the names removed.
  std::vector<std::string> Undo();
  // Neither Complete nor Undo has done its work.
  bool pending() const { return !done_; }

 private:
  ServerConfig config_;
  // The folders as locked, their locks (held as long as this object) and
  // what they held before.
  platform::FileDescriptor dataDir_;
  platform::FileDescriptor dataHome_;  // invalid when it is the data folder
  std::vector<std::shared_ptr<FolderLock>> locks_;
  std::set<std::string> dataDirBefore_;
  std::set<std::string> dataHomeBefore_;
  bool done_ = false;
};

// At a start, under the folders' locks: a marker left in the data folder by a
// first start whose program was killed before the data files were made is
// resolved. The files that start added are removed only when the marker is
// the program's own (a regular file of this program's user that no one else
// may write, of one link) and its lists are of these very folders (by device
// and inode). The marker goes in every case. Gives a note for the log, ""
// when there was no marker.
std::string ResolveUnfinishedReservation(const ServerConfig& config, const FolderLocks& folders);

// The marker's text and back; false for a text that is not a marker.
struct FolderEntries {
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  std::set<std::string> names;
};
std::string FormatReservationMarker(const std::vector<FolderEntries>& folders);
bool ParseReservationMarker(const std::string& text, std::vector<FolderEntries>& folders);

}  // namespace dbserver
