#include "diagnostics/Fdb_filler_samples.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
#include "platform/FileSystem.h"
#include "platform/SysPath.h"

std::unique_ptr<TFillSampleStore> FillSamples;

void FdbFillerStartup() {
  // The image slots are left as the allocator gives them: a scan writes a
  // slot before a fill reads it.
  FillSamples = std::make_unique_for_overwrite<TFillSampleStore>();
  std::fill(std::begin(FillSamples->FillSizes), std::end(FillSamples->FillSizes), 0);
}

void FdbFillerShutdown() { FillSamples.reset(); }

namespace db_filler {
namespace {

bool IsJpgName(const AnsiString& name) {
  return name.size() >= 4 && platform::SameText(std::string_view(name).substr(name.size() - 4), ".jpg");
}

// Reads a sample file into `slot`; its size, or an empty text and the reason
// why it is not taken. A link is not followed, and the read takes a regular
// file only and never waits on a pipe.
std::int32_t ReadSample(const std::filesystem::path& name, unsigned char* slot, std::string& reason) {
  platform::FileSystem& files = platform::files();
  platform::FileInfo info;
  if (const int rc = files.Status(name, info, false); rc != 0) {
    reason = std::strerror(rc);
    return 0;
  }
  std::string contents;
  const int rc = info.type == platform::FileType::Regular ? files.ReadFile(name, FillSlotSize, contents) : EINVAL;
  if (rc == EINVAL) {
    reason = "not a regular file";
    return 0;
  }
  if (rc == EFBIG) {
    reason = "larger than " + std::to_string(FillSlotSize) + " bytes";
    return 0;
  }
  if (rc != 0) {
    reason = std::strerror(rc);
    return 0;
  }
  std::copy(contents.begin(), contents.end(), slot);
  reason.clear();
  return static_cast<std::int32_t>(contents.size());
}

}  // namespace

AnsiString SampleName(const AnsiString& fileName) { return fileName.substr(0, 8); }

AnsiString SingleLine(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

SampleScan ScanSamples(const AnsiString& folder, TFillSampleStore& store) {
  namespace fs = std::filesystem;
  SampleScan scan;
  std::error_code ec;
  fs::current_path(platform::SysPath(folder), ec);
  fs::directory_iterator it;
  if (!ec) it = fs::directory_iterator(".", ec);
  if (ec) {
    scan.folderError = ec.message();
    return scan;
  }
  scan.folderOpened = true;

  // Each file by its name as the program sees it, and as the file system has it.
  std::vector<std::pair<AnsiString, fs::path>> names;
  while (it != fs::directory_iterator()) {
    const fs::path file = it->path().filename();
    const AnsiString name = platform::FromSysPath(file);
    if (IsJpgName(name)) names.emplace_back(name, file);
    if (it.increment(ec); ec) {
      scan.listingFailed = true;
      break;
    }
  }
  std::sort(names.begin(), names.end());

  std::string reason;
  for (const auto& [name, file] : names) {
    if (scan.found == FillSlotCount) break;
    const std::int32_t size = ReadSample(file, store.FillImages[scan.found], reason);
    if (!reason.empty()) {
      ShowDebug(0, 0, SingleLine("\"" + name + "\" skipped in ScanSamples(): " + reason));
      continue;
    }
    store.FillSizes[scan.found] = size;
    store.FillNames[scan.found] = SampleName(name);
    ++scan.found;
  }
  return scan;
}

}  // namespace db_filler
