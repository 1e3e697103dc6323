/*
 * Resolves a program path with realpath, then walks from the resolved path up to "/", applying one
 * owner and mode rule at each step; status comes from the files() seam rather than from stat
 * directly.
 */
#include "platform/service/ProgramCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/service/ServiceManager.h"

namespace platform::service {

std::uint32_t ResolveProgram(const std::string& program, std::string& resolved) {
  resolved.clear();
  // An empty or relative path is refused as not found before realpath sees it.
  if (program.empty() || program.front() != '/') return kErrorFileNotFound;
  std::unique_ptr<char, decltype(&std::free)> path(realpath(program.c_str(), nullptr), &std::free);
  // errno is read right after realpath fails: EACCES or EPERM mean access denied, any other
  // failure not found.
  if (!path) return errno == EACCES || errno == EPERM ? kErrorAccessDenied : kErrorFileNotFound;
  resolved = path.get();
  return kSuccess;
}

bool OnlyRootCanWrite(const std::string& path, const FileInfo& info, FileType expected, bool openIfSticky,
                      std::string& why) {
  if (info.type != expected) {
    why = path + (expected == FileType::Directory ? ": not a folder" : ": not a regular file");
    return false;
  }
  if (info.owner != 0) {
    why = path + ": belongs to user " + std::to_string(info.owner) + ", not to root";
    return false;
  }
  // The sticky exception holds only when the caller asks; OnlyRootCanChangeFrom asks only for
  // folders above the start.
  const bool sticky = openIfSticky && (info.mode & S_ISVTX) != 0;
  if ((info.mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
    why = path + ": writable by users other than root";
    return false;
  }
  return true;
}

namespace {

// The rule from `resolved` up to "/": `file` says whether `resolved` itself
// is a regular file or a folder.
bool OnlyRootCanChangeFrom(const std::string& resolved, bool file, std::string& why) {
  std::string path = resolved;
  for (;;) {
    FileInfo info;
    if (files().Status(path, info, false) != 0) {
      why = path + ": cannot be examined";
      return false;
    }
    // Others may write a sticky folder above (such as /tmp), never the file
    // or folder itself.
    if (!OnlyRootCanWrite(path, info, file ? FileType::Regular : FileType::Directory, path != resolved, why))
      return false;
    if (path == "/") return true;
    const auto slash = path.rfind('/');
    // /opt/app/bin becomes /opt/app, then /opt, then "/" when the only slash is at index 0.
    path = slash == 0 ? "/" : path.substr(0, slash);
    // Every step above the start is a folder.
    file = false;
  }
}

}  // namespace

bool OnlyRootCanChange(const std::string& resolved, std::string& why) {
  return OnlyRootCanChangeFrom(resolved, true, why);
}

bool OnlyRootCanChangeFolder(const std::string& resolved, std::string& why) {
  return OnlyRootCanChangeFrom(resolved, false, why);
}

}  // namespace platform::service
