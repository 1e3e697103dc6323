#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/FileDescriptor.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

// Folders judged by what they are on disk rather than by their names: a
// folder is opened once and everything after is asked of that descriptor, so
// a link, "." or "..", or a bind mount can name it in any way.
namespace platform {

// The folder a path names (links followed), or, when the path does not
// exist, the nearest existing folder above it by the path's own components.
struct NearestFolder {
  FileDescriptor fd;    // O_PATH; invalid when `error` is set
  bool itself = false;  // the path's own folder, not one above it
  int error = 0;        // errno when no folder on the way could be opened
};
NearestFolder OpenNearestFolder(const std::filesystem::path& path);

// The identity of an open file; nullopt when it cannot be read.
std::optional<FileIdentity> IdentityOf(int fd);
// The identity of the file `st` describes.
FileIdentity IdentityOf(const struct stat& st);

// Visits the folder of `dirFd` and then each folder above it, by its "..",
// up to "/"; stops at the first visit that returns true and gives true then.
// Gives false when the walk reached "/" or a folder above could not be opened.
bool AnyFolderUp(int dirFd, const std::function<bool(int fd, const FileIdentity& identity)>& visit);

// The type of the entry `name` of the folder `dirFd` (links not followed);
// Missing when there is none or it cannot be read.
FileType EntryTypeAt(int dirFd, const char* name);

}  // namespace platform
