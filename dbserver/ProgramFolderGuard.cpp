#include "dbserver/ProgramFolderGuard.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace dbserver {
namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(const fs::path& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// Whether `folder` or a folder above it is `target`.
bool WithinOrIs(const fs::path& folder, const fs::path& target) {
  const std::optional<Identity> wanted = IdentityOf(target);
  for (fs::path p = folder;; p = p.parent_path()) {
    if (p == target) return true;
    if (wanted && IdentityOf(p) == wanted) return true;
    if (p == p.parent_path() || p.empty()) return false;
  }
}

fs::path Resolved(const std::string& path) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  return ec ? fs::path(path).lexically_normal() : resolved;
}

}  // namespace

void RefuseProgramFolders(const ServerConfig& config, const std::string& exePath) {
  const fs::path serverFolder = Resolved(exePath).parent_path().parent_path();
  const fs::path programFolder = serverFolder.parent_path();
  std::vector<std::string> folders{config.dataDir, config.dataHomeDir};
  folders.insert(folders.end(), config.tempDirs.begin(), config.tempDirs.end());
  for (const std::string& folder : folders) {
    const fs::path resolved = Resolved(folder);
    std::string why;
    if (WithinOrIs(resolved, serverFolder)) why = "lies in the server's folder " + serverFolder.string();
    else if (WithinOrIs(programFolder, resolved)) why = "is or holds the program folder " + programFolder.string();
    if (!why.empty())
      throw StartError("the folder " + folder + " " + why +
                       "; the server is not started there and nothing was changed");
  }
}

}  // namespace dbserver
