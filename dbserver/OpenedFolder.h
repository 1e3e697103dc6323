#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "dbserver/ServerConfig.h"
#include "platform/FileDescriptor.h"

namespace dbserver {

// A folder of the server's opened once, from "/" one component at a time, so
// that everything root does there acts on what was opened then and never on a
// path that someone could change afterwards.
struct OpenedFolder {
  std::shared_ptr<platform::FileDescriptor> fd;  // O_RDONLY | O_DIRECTORY
  std::string path;                              // as resolved: no ".", "..", nor links
  // An account other than root could have put another folder at this place
  // (the folder above is writable by it): its name proves nothing.
  bool replaceable = false;

  int get() const { return fd->get(); }
};

// Opens the folder `path` (absolute) component by component from "/". A link
// is followed only where no account but root could have placed it; a link in
// a folder that another account can write refuses the folder. Raises
// StartError that names the folder and the reason.
OpenedFolder OpenFolder(const std::string& path);

// Opens `name`, one component, in the opened folder `parent` by the same rule;
// ENOENT is given back as an empty result (fd null) instead of an error.
OpenedFolder OpenSubfolder(const OpenedFolder& parent, const std::string& name);

// Whether an account other than root (and the program's own user, when it
// runs as another) could rename, remove or replace the entry `entry` of the
// folder `folder` (a sticky folder protects their own entries from the others
// who may write it).
bool OthersCanReplace(const struct stat& folder, const struct stat& entry);

// Whether a folder lets an account other than root (and the program's own
// user) add entries.
bool OthersCanWrite(const struct stat& folder);

// The mount the object `fd` lies on (statx's mount id); -1 when unknown.
long long MountId(int fd, const char* name = "", int flags = AT_EMPTY_PATH);

}  // namespace dbserver
