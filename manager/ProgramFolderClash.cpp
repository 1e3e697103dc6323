#include "manager/ProgramFolderClash.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;

namespace {

struct ResolvedFolder {
  fs::path path;  // canonical
  platform::FileInfo info;
};

std::optional<ResolvedFolder> Resolve(const fs::path& folder) {
  ResolvedFolder resolved;
  if (platform::files().Status(folder, resolved.info) != 0) return std::nullopt;
  if (platform::files().CanonicalPath(folder, resolved.path) != 0) return std::nullopt;
  return resolved;
}

bool SameFile(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Whether `inner` is `outer` or lies below it, by the names' components.
bool WithinOrSame(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

ProgramFolderClash ClashWithProgramFolder(const AnsiString& folder) {
  const fs::path chosen = platform::SysPath(folder);
  platform::FileInfo exists;
  if (platform::files().Status(chosen, exists) != 0) return ProgramFolderClash::None;
  const std::optional<ResolvedFolder> candidate = Resolve(chosen);
  const std::optional<ResolvedFolder> program = Resolve(platform::SysPath(platform::ProgramFolder()));
  if (!candidate || !program) return ProgramFolderClash::Unresolved;
  // The server's folder need not exist yet: then only its name can be compared.
  const std::optional<ResolvedFolder> server = Resolve(program->path / "DBServer");
  const fs::path serverPath = server ? server->path : program->path / "DBServer";

  if (SameFile(candidate->info, program->info) || candidate->path == program->path)
    return ProgramFolderClash::ProgramFolder;
  if ((server && SameFile(candidate->info, server->info)) || WithinOrSame(candidate->path, serverPath))
    return ProgramFolderClash::InServerFolder;
  if (WithinOrSame(program->path, candidate->path)) return ProgramFolderClash::HoldsProgramFolder;
  return ProgramFolderClash::None;
}
