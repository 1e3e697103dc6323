/*
 * Decides nesting by the device and inode of opened folders while walking up, not by path text.
 * Each listed folder that exists gives its identity, and its walk up tells whether the chosen
 * folder lies above it. The chosen folder's walk up then looks for a listed identity or a folder
 * holding a database; being inside wins over holding.
 */
#include "manager/DatabaseNesting.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/FolderWalk.h"
#include "platform/SysPath.h"

namespace {

using platform::FileIdentity;
using platform::FileType;

bool HoldsDatabaseAt(int dirFd) {
  const FileType tables = platform::EntryTypeAt(dirFd, "mysql");
  return (tables == FileType::Directory || tables == FileType::Link) &&
         platform::EntryTypeAt(dirFd, "zemtar1.dat") != FileType::Missing;
}

// Whether a folder strictly above the folder `dirFd` (or, when `fromItself`,
// that folder too) satisfies `wanted`.
template <typename Wanted>
bool AnyAbove(int dirFd, bool fromItself, Wanted wanted) {
  bool first = !fromItself;
  return platform::AnyFolderUp(dirFd, [&](int fd, const FileIdentity& identity) {
    // The walk's first folder is the start itself, which is skipped unless fromItself.
    if (std::exchange(first, false)) return false;
    return wanted(fd, identity);
  });
}

}  // namespace

DatabaseNesting NestingWithDatabases(const AnsiString& folder, const std::vector<AnsiString>& listedFolders) {
  const platform::NearestFolder chosen = platform::OpenNearestFolder(platform::SysPath(folder));
  const std::optional<FileIdentity> chosenIdentity =
      chosen.fd.valid() ? platform::IdentityOf(chosen.fd.get()) : std::nullopt;
  if (!chosenIdentity) return DatabaseNesting::None;  // nothing there to nest

  std::vector<FileIdentity> listed;
  bool holdsListed = false;
  for (const AnsiString& entry : listedFolders) {
    const platform::NearestFolder other = platform::OpenNearestFolder(platform::SysPath(entry));
    if (!other.itself) continue;  // a listed folder that is not there now
    if (const std::optional<FileIdentity> identity = platform::IdentityOf(other.fd.get())) listed.push_back(*identity);
    // Only an existing chosen folder can hold one; the walk starts above the listed folder, so
    // being that very folder is not nesting.
    holdsListed = holdsListed || (chosen.itself && AnyAbove(other.fd.get(), false, [&](int, const FileIdentity& above) {
                                    return above == *chosenIdentity;
                                  }));
  }

  // A chosen folder that does not exist is replaced by its nearest existing ancestor, which then
  // counts itself; an existing one is skipped.
  const bool inside = AnyAbove(chosen.fd.get(), !chosen.itself, [&](int fd, const FileIdentity& above) {
    return std::find(listed.begin(), listed.end(), above) != listed.end() || HoldsDatabaseAt(fd);
  });
  if (inside) return DatabaseNesting::InsideDatabase;
  return holdsListed ? DatabaseNesting::HoldsDatabase : DatabaseNesting::None;
}
