#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "dbserver/FolderLocks.h"
#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// The first start of the server on a database folder, when InnoDB creates its
// data files at their full size, its redo log and its other files. From just
// before that start until the server is ready, a marker in the data folder
// (platform::kReservationMarker, the program's own file, never the server
// account's) lists the entries the folders held before it. A start that fails
// is undone: of what the folders hold then, only the server's own files
// (DatabaseEntries.h) that the list does not name are removed, so that the
// folder is as it was and the next start reserves afresh. The operator's
// entries and everything that was there before are never touched. The caller
// holds the folders' locks throughout.
class FirstReservation {
 public:
  // Lists the folders' entries (kept here for the undo) and writes the
  // marker (whole, synced). Raises StartError when it cannot.
  FirstReservation(const ServerConfig& config, const FolderLocks& folders);
  FirstReservation(const FirstReservation&) = delete;
  FirstReservation& operator=(const FirstReservation&) = delete;

  // The server is ready: the files are the database's and the marker goes.
  // False when it could not be removed (the next start then finds the
  // server's ready line in its output and keeps the files).
  bool Succeeded();
  // The start failed before the server was ready: removes what it added to
  // the folders by the lists kept here (never by the file on disk, which
  // lies in a folder the server's account may write), then the marker.
  // Gives the names removed.
  std::vector<std::string> Undo();
  // Neither Succeeded nor Undo has run.
  bool pending() const { return !done_; }

 private:
  ServerConfig config_;
  // The folders as locked (copies of the locks' descriptors, so the locks
  // last as long as this object) and what they held before.
  platform::FileDescriptor dataDir_;
  platform::FileDescriptor dataHome_;  // invalid when it is the data folder
  std::set<std::string> dataDirBefore_;
  std::set<std::string> dataHomeBefore_;
  bool done_ = false;
};

// At a start, under the folders' locks: a marker left in the data folder by a
// first start that never ended (its program was killed) is resolved. The
// files that start added are removed only when the marker is the program's
// own (a regular file of this program's user that no one else may write, of
// one link), its lists are of these very folders (by device and inode), and
// that start's server output (ServerOutput.h) is there and shows no ready
// line of `serverBinary`, nor does the log: a server that may have served
// keeps its files. The marker goes in every case. Gives a note for the log,
// "" when there was no marker.
std::string ResolveUnfinishedReservation(const ServerConfig& config, const FolderLocks& folders,
                                         const std::string& serverBinary);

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
