/*
 * Reads the program folder's tree from disk on every call and asks that tree how the given folder
 * relates to it.
 */
#include "manager/ProgramFolderClash.h"

#include <optional>

#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

ProgramFolderClash ClashWithProgramFolder(const AnsiString& folder) {
  const std::optional<platform::ProgramFolderTree> tree =
      platform::ProgramFolderTree::Read(platform::SysPath(platform::ProgramFolder()));
  // When the tree cannot be read, the answer is Unresolved.
  return tree ? tree->ClashOf(platform::SysPath(folder)) : ProgramFolderClash::Unresolved;
}
