/*
 * Refuses to start when a folder the server would write clashes with the installed program, as
 * judged by a platform::ProgramFolderTree read once from the program folder and asked about each
 * configured folder.
 */
#include "dbserver/ProgramFolderGuard.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/ProgramFolderTree.h"

namespace dbserver {
namespace {

namespace fs = std::filesystem;
using platform::ProgramFolderClash;

// weakly_canonical resolves links in the part of the path that exists; on an error the path is
// only tidied lexically.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::path(path).lexically_normal() : resolved;
}

}  // namespace

void RefuseProgramFolders(const ServerConfig& config, const std::string& exePath) {
  // Two levels above the executable: /opt/p/DBServer/bin/mysqld gives /opt/p/DBServer, and its
  // parent, /opt/p, is the program folder.
  const fs::path serverFolder = Resolved(exePath).parent_path().parent_path();
  const fs::path programFolder = serverFolder.parent_path();
  const std::optional<platform::ProgramFolderTree> tree = platform::ProgramFolderTree::Read(programFolder);
  if (!tree)
    throw StartError("the program folder " + programFolder.string() +
                     " cannot be opened; the server is not started and nothing was changed");
  std::vector<std::string> folders{config.dataDir, config.dataHomeDir};
  folders.insert(folders.end(), config.tempDirs.begin(), config.tempDirs.end());
  // The first folder with any clash throws, and the folders after it are not examined.
  for (const std::string& folder : folders) {
    std::string why;
    switch (tree->ClashOf(fs::path(folder))) {
      case ProgramFolderClash::None: continue;
      case ProgramFolderClash::InServerFolder: why = "lies in the server's folder " + serverFolder.string(); break;
      case ProgramFolderClash::ProgramFolder:
      case ProgramFolderClash::HoldsProgramFolder:
        why = "is or holds the program folder " + programFolder.string();
        break;
      case ProgramFolderClash::Unresolved: why = "cannot be told apart from the program folder's own"; break;
    }
    throw StartError("the folder " + folder + " " + why + "; the server is not started there and nothing was changed");
  }
}

}  // namespace dbserver
