#include "tests/support/FaultyFileSystem.h"

namespace testing_support {

namespace fs = std::filesystem;

FaultyFileSystem::FaultyFileSystem() : failures_(9, 0), installed_(*this) {}

FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::Fail(FileOp op, const std::string& pathSuffix, int error, int nth) {
  rules_.push_back(Rule{op, pathSuffix, error, nth});
}

int FaultyFileSystem::Failures(FileOp op) const { return failures_[static_cast<int>(op)]; }

int FaultyFileSystem::Fault(FileOp op, const fs::path& path) {
  const std::string& text = path.native();
  for (Rule& rule : rules_) {
    if (rule.op != op) continue;
    if (text.size() < rule.suffix.size() ||
        text.compare(text.size() - rule.suffix.size(), rule.suffix.size(), rule.suffix) != 0)
      continue;
    ++rule.seen;
    if (rule.nth > 0 && rule.seen != rule.nth) continue;
    ++failures_[static_cast<int>(op)];
    return rule.error;
  }
  return 0;
}

int FaultyFileSystem::Status(const fs::path& path, platform::FileInfo& info, bool followLinks) {
  if (const int e = Fault(FileOp::Status, path)) {
    info = platform::FileInfo{};
    return e;
  }
  return FileSystem::Status(path, info, followLinks);
}

int FaultyFileSystem::ReadFile(const fs::path& path, std::uint64_t maxBytes, std::string& contents) {
  if (const int e = Fault(FileOp::Read, path)) {
    contents.clear();
    return e;
  }
  return FileSystem::ReadFile(path, maxBytes, contents);
}

int FaultyFileSystem::ReplaceFile(const fs::path& path, std::string_view contents, mode_t newMode) {
  if (const int e = Fault(FileOp::Replace, path)) return e;
  return FileSystem::ReplaceFile(path, contents, newMode);
}

int FaultyFileSystem::CreateDirectory(const fs::path& path) {
  if (const int e = Fault(FileOp::CreateDirectory, path)) return e;
  return FileSystem::CreateDirectory(path);
}

int FaultyFileSystem::CopyFile(const fs::path& from, const fs::path& to) {
  if (const int e = Fault(FileOp::Copy, to)) return e;
  return FileSystem::CopyFile(from, to);
}

int FaultyFileSystem::Rename(const fs::path& from, const fs::path& to) {
  if (const int e = Fault(FileOp::Rename, to)) return e;
  return FileSystem::Rename(from, to);
}

int FaultyFileSystem::Remove(const fs::path& path) {
  if (const int e = Fault(FileOp::Remove, path)) return e;
  return FileSystem::Remove(path);
}

int FaultyFileSystem::RemoveAll(const fs::path& path) {
  if (const int e = Fault(FileOp::RemoveAll, path)) return e;
  return FileSystem::RemoveAll(path);
}

int FaultyFileSystem::ListDirectory(const fs::path& path, std::vector<platform::DirEntry>& entries) {
  if (const int e = Fault(FileOp::List, path)) {
    entries.clear();
    return e;
  }
  return FileSystem::ListDirectory(path, entries);
}

}  // namespace testing_support
