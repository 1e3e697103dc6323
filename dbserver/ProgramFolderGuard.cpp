#include "dbserver/ProgramFolderGuard.h"

#include <filesystem>
#include <optional>

#include "platform/Process.h"

namespace dbserver {
namespace {

namespace fs = std::filesystem;

// Whether `folder` or a folder above it is `target`.
bool WithinOrIs(const fs::path& folder, const fs::path& target) {
  const std::optional<platform::FileIdentity> wanted = platform::FileIdentityOf(target);
  for (fs::path p = folder;; p = p.parent_path()) {
    if (p == target) return true;
    if (wanted && platform::FileIdentityOf(p) == wanted) return true;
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
