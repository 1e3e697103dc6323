#pragma once

#include <set>
#include <string>
#include <vector>

#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// The first start of the server on a database folder, when InnoDB creates its
// data files at their full size, its redo log and its other files. From just
// before that start until the server is ready, a marker in the data folder
// (platform::kReservationMarker) lists the entries the folders held before
// it; a start that fails is undone from that list, so that the folder is as
// it was and the next start reserves afresh. Entries that were there before
// are never touched.
class FirstReservation {
 public:
  // Writes the marker (whole, synced) and holds a lock on it for the life of
  // the object, so that no other start takes this reservation for a leftover.
  // Raises StartError when it cannot be written.
  explicit FirstReservation(const ServerConfig& config);
  FirstReservation(const FirstReservation&) = delete;
  FirstReservation& operator=(const FirstReservation&) = delete;

  // The server is ready: the files are the database's and the marker goes.
  // False when it could not be removed (the next start then finds the
  // server's readiness in the log and keeps the files).
  bool Succeeded();
  // The start failed: removes what it added to the folders, then the marker.
  // Gives the names removed.
  std::vector<std::string> Undo();
  // Neither Succeeded nor Undo has run.
  bool pending() const { return !done_; }

 private:
  std::string dataDir_;
  platform::FileDescriptor lock_;
  bool done_ = false;
};

// At a start: a marker left in the data folder by a first start that never
// became ready (its program was killed) is resolved. Unless the log of that
// start shows its server ready, every entry the marker does not list is
// removed; then the marker. Gives a note for the log, "" when there was no
// marker. Raises StartError while another program's first start on the
// folder still runs.
std::string ResolveUnfinishedReservation(const ServerConfig& config);

// The marker's text for these folders and their entries, and back; false for
// a text that is not a marker.
struct FolderEntries {
  std::string folder;
  std::set<std::string> names;
};
std::string FormatReservationMarker(const std::vector<FolderEntries>& folders);
bool ParseReservationMarker(const std::string& text, std::vector<FolderEntries>& folders);

}  // namespace dbserver
