/*
 * Passes every call through to the real FileSystem unless a rule set by Fail() matches, in which
 * case the rule's errno is returned and the real operation is skipped. Each call first goes to
 * Fault(), which picks the rule and counts the failure. Only calls that really ran go to Done(),
 * which logs them by path when they succeed so Successes() can count them. Copy and Rename are
 * matched and logged by their target path.
 */
#include "tests/support/FaultyFileSystem.h"

namespace testing_support {

namespace fs = std::filesystem;

// One counter per FileOp, sized by the last enumerator OpenLock; a new enumerator placed after it
// would index past the end.
FaultyFileSystem::FaultyFileSystem() : failures_(static_cast<int>(FileOp::OpenLock) + 1, 0), installed_(*this) {}

FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::Fail(FileOp op, const std::string& pathSuffix, int error, int nth) {
  rules_.push_back(Rule{op, pathSuffix, error, nth});
}

int FaultyFileSystem::Failures(FileOp op) const { return failures_[static_cast<int>(op)]; }

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int FaultyFileSystem::Successes(FileOp op, const std::string& pathSuffix) const {
  int n = 0;
  // Each logged success that matches adds its bool as 0 or 1.
  for (const auto& [done, path] : successes_) n += done == op && EndsWith(path, pathSuffix);
  return n;
}

void FaultyFileSystem::ReportOwner(const std::string& pathSuffix, uid_t owner) {
  owners_.emplace_back(pathSuffix, owner);
}

int FaultyFileSystem::Done(FileOp op, const fs::path& path, int result) {
  // Only a result of 0 counts as a success; a real errno is returned but not logged.
  if (result == 0) successes_.emplace_back(op, path.native());
  return result;
}

// Rules are tried in the order they were added, and the first one that fires wins. A rule with nth
// > 0 counts every matching call in `seen` but fires only on call nth. For Fail(Copy, "", EIO, 3),
// the first two copies pass, the third fails, and from the fourth on they pass again. A matching
// rule that does not fire lets later rules have their turn.
int FaultyFileSystem::Fault(FileOp op, const fs::path& path) {
  for (Rule& rule : rules_) {
    if (rule.op != op || !EndsWith(path.native(), rule.suffix)) continue;
    ++rule.seen;
    if (rule.nth > 0 && rule.seen != rule.nth) continue;
    ++failures_[static_cast<int>(op)];
    return rule.error;
  }
  return 0;
}

int FaultyFileSystem::Status(const fs::path& path, platform::FileInfo& info, bool followLinks) {
  if (const int e = Fault(FileOp::Status, path)) {
    // An injected failure clears `info`, so the caller never sees stale fields.
    info = platform::FileInfo{};
    return e;
  }
  const int rc = Done(FileOp::Status, path, FileSystem::Status(path, info, followLinks));
  // The owner is overridden only when the real status succeeded; when several suffixes match, the
  // last one added wins.
  for (const auto& [suffix, owner] : owners_)
    if (rc == 0 && EndsWith(path.native(), suffix)) info.owner = owner;
  return rc;
}

int FaultyFileSystem::ReadFile(const fs::path& path, std::uint64_t maxBytes, std::string& contents) {
  if (const int e = Fault(FileOp::Read, path)) {
    contents.clear();
    return e;
  }
  return Done(FileOp::Read, path, FileSystem::ReadFile(path, maxBytes, contents));
}

int FaultyFileSystem::ReplaceFile(const fs::path& path, std::string_view contents, mode_t newMode,
                                  mode_t widestMode) {
  if (const int e = Fault(FileOp::Replace, path)) return e;
  return Done(FileOp::Replace, path, FileSystem::ReplaceFile(path, contents, newMode, widestMode));
}

int FaultyFileSystem::CreateDirectory(const fs::path& path) {
  if (const int e = Fault(FileOp::CreateDirectory, path)) return e;
  return Done(FileOp::CreateDirectory, path, FileSystem::CreateDirectory(path));
}

int FaultyFileSystem::CopyFile(const fs::path& from, const fs::path& to) {
  // Matched and logged by the target path `to`, not the source.
  if (const int e = Fault(FileOp::Copy, to)) return e;
  return Done(FileOp::Copy, to, FileSystem::CopyFile(from, to));
}

int FaultyFileSystem::Rename(const fs::path& from, const fs::path& to) {
  if (const int e = Fault(FileOp::Rename, to)) return e;
  return Done(FileOp::Rename, to, FileSystem::Rename(from, to));
}

int FaultyFileSystem::Remove(const fs::path& path) {
  if (const int e = Fault(FileOp::Remove, path)) return e;
  return Done(FileOp::Remove, path, FileSystem::Remove(path));
}

int FaultyFileSystem::RemoveAll(const fs::path& path) {
  if (const int e = Fault(FileOp::RemoveAll, path)) return e;
  return Done(FileOp::RemoveAll, path, FileSystem::RemoveAll(path));
}

int FaultyFileSystem::ListDirectory(const fs::path& path, std::vector<platform::DirEntry>& entries) {
  if (const int e = Fault(FileOp::List, path)) {
    entries.clear();
    return e;
  }
  return Done(FileOp::List, path, FileSystem::ListDirectory(path, entries));
}

int FaultyFileSystem::OpenLockFile(const fs::path& path, int& fd) {
  if (const int e = Fault(FileOp::OpenLock, path)) {
    fd = -1;
    return e;
  }
  return Done(FileOp::OpenLock, path, FileSystem::OpenLockFile(path, fd));
}

}  // namespace testing_support
