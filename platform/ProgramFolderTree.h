#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/Process.h"

namespace platform {

// Where a folder lies with respect to a program folder: the server account
// is given a database's folder, and root runs and reads what the program
// folder holds.
enum class ProgramFolderClash {
  None,                // apart from it, or a folder of the program folder's own (Data/DB1)
  ProgramFolder,       // the program folder itself
  HoldsProgramFolder,  // a folder above it ("/" among them)
  InServerFolder,      // DBServer of the program folder, or a folder inside it
  Unresolved,          // where it lies on disk cannot be told
};

// The program folder as it stands on disk, by device and inode: the folder,
// each folder above it, and every folder of its DBServer tree (links inside
// it not followed). A folder is judged by its own identity and by those of
// the folders above it, so however it is named (a link, "." or "..", a bind
// mount of the program folder, of a folder above it or of one inside
// DBServer) it is the same folder.
class ProgramFolderTree {
 public:
  // nullopt when the program folder cannot be opened.
  static std::optional<ProgramFolderTree> Read(const std::filesystem::path& programFolder);
  // The program folder open on `programFolderFd` (O_PATH is enough).
  static std::optional<ProgramFolderTree> Read(int programFolderFd);

  // The folder open on `dirFd`.
  ProgramFolderClash ClashOf(int dirFd) const;
  // The folder a path names (links followed). A folder that does not exist
  // yet is judged as one made in the nearest existing folder above it: inside
  // DBServer it clashes, elsewhere it does not.
  ProgramFolderClash ClashOf(const std::filesystem::path& folder) const;

 private:
  bool InServerTree(const FileIdentity& folder) const;
  bool IsOrIsAbove(const FileIdentity& folder) const;

  FileIdentity program_;
  std::vector<FileIdentity> above_;   // from the program folder's parent up to "/"
  std::vector<FileIdentity> server_;  // DBServer and every folder inside it
};

}  // namespace platform
