#include "platform/ProgramFolderTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "platform/FolderWalk.h"

namespace platform {
namespace {

bool Holds(const std::vector<FileIdentity>& set, const FileIdentity& identity) {
  return std::find(set.begin(), set.end(), identity) != set.end();
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Adds the identity of every folder inside the folder `dirFd` (a descriptor
// this takes over) to `found`, without following links; a folder already
// found (a bind mount of one above it) is not entered again, and a folder
// that cannot be read is counted but not entered.
void AddFoldersInside(int dirFd, std::vector<FileIdentity>& found) {
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(dirFd));
  if (!dir) {
    close(dirFd);
    return;
  }
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    const FileIdentity identity = IdentityOf(st);
    if (Holds(found, identity)) continue;
    found.push_back(identity);
    const int inner = openat(dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner >= 0) AddFoldersInside(inner, found);
  }
}

}  // namespace

std::optional<ProgramFolderTree> ProgramFolderTree::Read(const std::filesystem::path& programFolder) {
  const FileDescriptor program(open(programFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!program.valid()) return std::nullopt;
  return Read(program.get());
}

std::optional<ProgramFolderTree> ProgramFolderTree::Read(int programFolderFd) {
  const std::optional<FileIdentity> identity = IdentityOf(programFolderFd);
  if (!identity) return std::nullopt;
  ProgramFolderTree tree;
  tree.program_ = *identity;
  AnyFolderUp(programFolderFd, [&tree](int, const FileIdentity& folder) {
    if (folder != tree.program_) tree.above_.push_back(folder);
    return false;
  });
  // DBServer is what its name leads to; inside it, links are not followed.
  const int server = openat(programFolderFd, "DBServer", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::optional<FileIdentity> serverIdentity = server >= 0 ? IdentityOf(server) : std::nullopt;
  if (serverIdentity) {
    tree.server_.push_back(*serverIdentity);
    AddFoldersInside(server, tree.server_);
  } else if (server >= 0) {
    close(server);
  }
  return tree;
}

bool ProgramFolderTree::InServerTree(const FileIdentity& folder) const { return Holds(server_, folder); }

bool ProgramFolderTree::IsOrIsAbove(const FileIdentity& folder) const {
  return folder == program_ || Holds(above_, folder);
}

ProgramFolderClash ProgramFolderTree::ClashOf(int dirFd) const {
  const std::optional<FileIdentity> folder = IdentityOf(dirFd);
  if (!folder) return ProgramFolderClash::Unresolved;
  if (InServerTree(*folder)) return ProgramFolderClash::InServerFolder;
  if (*folder == program_) return ProgramFolderClash::ProgramFolder;
  if (Holds(above_, *folder)) return ProgramFolderClash::HoldsProgramFolder;
  // A folder made in DBServer after the tree was read lies below one of it.
  bool inServer = false;
  AnyFolderUp(dirFd, [&](int, const FileIdentity& above) {
    inServer = InServerTree(above);
    return inServer || IsOrIsAbove(above);
  });
  return inServer ? ProgramFolderClash::InServerFolder : ProgramFolderClash::None;
}

ProgramFolderClash ProgramFolderTree::ClashOf(const std::filesystem::path& folder) const {
  const NearestFolder nearest = OpenNearestFolder(folder);
  if (!nearest.fd.valid()) return ProgramFolderClash::Unresolved;
  const ProgramFolderClash clash = ClashOf(nearest.fd.get());
  if (nearest.itself || clash == ProgramFolderClash::InServerFolder || clash == ProgramFolderClash::Unresolved)
    return clash;
  return ProgramFolderClash::None;
}

}  // namespace platform
