/*
 * Checks whether a folder already holds a database, prepares a new one by copying the template
 * system tables into folder/mysql and making an empty folder zemtardb, estimates the disk space
 * that preparation takes, and removes it again. Every file operation goes through
 * platform::files(). CopyTree and TreeBytes walk a tree the same way, and both rely on IsFolder,
 * so the estimate counts what the copy makes.
 */
#include "manager/DatabaseFolder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/Cp1251.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace fs = std::filesystem;
using platform::FileType;

namespace {

// A link counts as what it points at.
bool IsFolder(const fs::path& folder, const platform::DirEntry& entry) {
  // A non-link entry is judged by its own type; a link is followed with Status, and a failed
  // Status counts as not a folder.
  if (entry.type != FileType::Link) return entry.type == FileType::Directory;
  platform::FileInfo info;
  return platform::files().Status(folder / entry.name, info) == 0 && info.type == FileType::Directory;
}

// Copies the files of `from`, and its folders with theirs, into the existing
// folder `to`.
bool CopyTree(const fs::path& from, const fs::path& to) {
  platform::FileSystem& files = platform::files();
  std::vector<platform::DirEntry> entries;
  if (files.ListDirectory(from, entries) != 0) return false;
  for (const auto& entry : entries) {
    if (IsFolder(from, entry)) {
      // The walk stops at the first failure and leaves what it already copied;
      // PopulateDatabaseFolder removes that afterwards.
      if (files.CreateDirectory(to / entry.name) != 0 || !CopyTree(from / entry.name, to / entry.name)) return false;
    } else if (files.CopyFile(from / entry.name, to / entry.name) != 0) {
      return false;
    }
  }
  return true;
}

constexpr std::uint64_t kBlockBytes = 4096;

// Rounds up to whole blocks: 5000 bytes gives (5000 + 4095) / 4096 = 2 blocks, so 8192 bytes.
std::uint64_t InBlocks(std::uint64_t bytes) { return (bytes + kBlockBytes - 1) / kBlockBytes * kBlockBytes; }

// The bytes a copy of the tree of `from` takes, its own folder not counted.
bool TreeBytes(const fs::path& from, std::uint64_t& total) {
  platform::FileSystem& files = platform::files();
  std::vector<platform::DirEntry> entries;
  if (files.ListDirectory(from, entries) != 0) return false;
  for (const auto& entry : entries) {
    if (IsFolder(from, entry)) {
      // Each subfolder counts one block of its own besides its contents.
      total += kBlockBytes;
      if (!TreeBytes(from / entry.name, total)) return false;
      continue;
    }
    platform::FileInfo info;
    if (files.Status(from / entry.name, info) != 0) return false;
    // An empty file still takes one block: max(InBlocks(0) = 0, 4096) = 4096.
    total += std::max(InBlocks(info.size), kBlockBytes);
  }
  return true;
}

}  // namespace

bool IsOccupiedByDatabase(const AnsiString& folder) {
  const fs::path path = platform::SysPath(folder);
  std::vector<platform::DirEntry> entries;
  if (platform::files().ListDirectory(path, entries) != 0) return false;
  for (const auto& entry : entries) {
    const AnsiString name = platform::FromSysPath(entry.name);
    const bool isDir = IsFolder(path, entry);
    // Names are compared without regard to letter case; "mysql" and "ZemtarDB" count only as
    // folders, and "zemtar1.dat" only as a non-folder.
    if (isDir && (platform::SameText(name, "mysql") || platform::SameText(name, "ZemtarDB"))) return true;
    if (!isDir && platform::SameText(name, "zemtar1.dat")) return true;
  }
  return false;
}

bool CanListFolder(const AnsiString& folder) {
  std::vector<platform::DirEntry> entries;
  return platform::files().ListDirectory(platform::SysPath(folder), entries) == 0;
}

bool PopulateDatabaseFolder(const AnsiString& folder, const AnsiString& templateDir) {
  platform::FileSystem& files = platform::files();
  const fs::path mysql = platform::SysPath(folder) / "mysql";
  const fs::path schema = platform::SysPath(folder) / "zemtardb";
  // Something of that name that was there before is not ours to remove.
  if (files.CreateDirectory(mysql) != 0) return false;
  // Because of the short circuit, zemtardb is not created when the copy fails; in either failure
  // the whole mysql folder goes, including anything already copied.
  if (CopyTree(platform::SysPath(templateDir), mysql) && files.CreateDirectory(schema) == 0) return true;
  files.RemoveAll(mysql);
  return false;
}

int PopulatedFolderMB(const AnsiString& templateDir) {
  std::uint64_t total = 2 * kBlockBytes;  // the folders "mysql" and "zemtardb"
  if (!TreeBytes(platform::SysPath(templateDir), total)) return 0;
  constexpr std::uint64_t kMB = 1 << 20;
  // Example: 1,056,768 bytes gives (1,056,768 + 1,048,575) / 1,048,576 = 2 MB; the result is
  // capped at INT_MAX before the cast.
  return static_cast<int>(std::min<std::uint64_t>((total + kMB - 1) / kMB, INT_MAX));
}

void RemovePreparedDatabaseFolder(const AnsiString& folder) {
  platform::files().RemoveAll(platform::SysPath(folder) / "mysql");
  platform::files().Remove(platform::SysPath(folder) / "zemtardb");
}

AnsiString TemplateTablesDir() { return platform::ProgramFile("DBServer/share/mysql"); }
