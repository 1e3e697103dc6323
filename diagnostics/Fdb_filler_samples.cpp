#include "diagnostics/Fdb_filler_samples.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "foundation/Zemtar_showdebug.h"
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsJpgName(const AnsiString& name) {
  return name.size() >= 4 && platform::SameText(std::string_view(name).substr(name.size() - 4), ".jpg");
}

// Reads a sample file into `slot`; its size, or an empty text and the reason
// why it is not taken. The name is opened without following a link and
// without waiting on a pipe, and checked again once open, so that an entry
// swapped after the listing is refused as well.
std::int32_t ReadSample(const std::filesystem::path& name, unsigned char* slot, std::string& reason) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return 0;
  }
  const FileDescriptor fd(open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
    reason = std::strerror(errno);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return 0;
  }
  if (st.st_size > FillSlotSize) {
    reason = "larger than " + std::to_string(FillSlotSize) + " bytes";
    return 0;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd.get(), slot + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n < 0 ? std::strerror(errno) : "shorter than its size";
      return 0;
    }
    done += static_cast<std::size_t>(n);
  }
  reason.clear();
  return static_cast<std::int32_t>(size);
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
