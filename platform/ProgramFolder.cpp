/*
 * Answers where the running program lives. An override set by SetProgramFolderOverride wins;
 * otherwise it is the parent of the /proc/self/exe link, or "." when that link cannot be read.
 * ProgramFolder converts the answer to code page 1251, and ProgramFile appends a relative name to
 * it. The override is read and written only under one mutex.
 */
#include "platform/ProgramFolder.h"

#include <mutex>

#include "platform/SysPath.h"

namespace platform {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::filesystem::path>& Override() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

// The executable's folder as the file system names it.
std::filesystem::path SystemProgramFolder() {
  {
    std::lock_guard lock(OverrideMutex());
    if (Override()) return *Override();
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  const std::filesystem::path folder = exe.parent_path();
  return folder.empty() ? "/" : folder;
}

}  // namespace

AnsiString ProgramFolder() { return FromSysPath(SystemProgramFolder()); }

void SetProgramFolderOverride(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(OverrideMutex());
  if (folder) {
    std::string text = folder->native();
    // A trailing "/" is dropped, except from "/" itself, so that ProgramFile adds exactly one
    // separator: "/opt/app/" is kept as "/opt/app".
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    folder = std::move(text);
  }
  Override() = std::move(folder);
}

AnsiString ProgramFile(const AnsiString& relative) {
  AnsiString folder = ProgramFolder();
  if (folder != "/") folder += '/';
  return folder + relative;
}

}  // namespace platform
