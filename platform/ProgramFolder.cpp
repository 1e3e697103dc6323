#include "platform/ProgramFolder.h"

#include <filesystem>
#include <mutex>

namespace platform {
namespace {

std::mutex& OverrideMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& Override() {
  static std::optional<std::string> folder;
  return folder;
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard lock(OverrideMutex());
    if (Override()) return *Override();
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  std::string folder = exe.parent_path().string();
  return folder.empty() ? "/" : folder;
}

void SetProgramFolderOverride(std::optional<std::string> folder) {
  std::lock_guard lock(OverrideMutex());
  if (folder && folder->size() > 1 && folder->back() == '/') folder->pop_back();
  Override() = std::move(folder);
}

std::string ProgramFile(const std::string& relative) {
  std::string folder = ProgramFolder();
  if (folder != "/") folder += '/';
  return folder + relative;
}

}  // namespace platform
