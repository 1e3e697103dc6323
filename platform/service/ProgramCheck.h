#pragma once

#include <cstdint>
#include <string>

#include "platform/FileSystem.h"

// What a service started by root may run.
namespace platform::service {

// Resolves the program's absolute path (links followed) into `resolved`:
// 0, kErrorFileNotFound, or kErrorAccessDenied.
std::uint32_t ResolveProgram(const std::string& program, std::string& resolved);

// Whether only root can change the program `resolved` (an absolute path
// without links): the file and every folder above it belong to root and no
// other user may write them; a folder with the sticky bit (such as /tmp) may
// be writable by others, since they cannot rename or remove what root owns in
// it. When not, `why` says which file and why.
bool OnlyRootCanChange(const std::string& resolved, std::string& why);
// The same rule for a folder (an absolute path without links): the folder,
// which not even the sticky bit opens to others, and every folder above it.
// The owners and modes of both checks come through the file-system seam
// (platform::files()), so that a test can report others.
bool OnlyRootCanChangeFolder(const std::string& resolved, std::string& why);

// The rule for one file or folder as `info` describes it: of the `expected`
// type, root's, and writable by no other user (unless `openIfSticky` and the
// sticky bit is set). When not, `why` says which and why.
bool OnlyRootCanWrite(const std::string& path, const FileInfo& info, FileType expected, bool openIfSticky,
                      std::string& why);

}  // namespace platform::service
