/*
 * Follows the database server while it allocates its data files, by reading its .err log in the
 * data folder. ScanErrLog takes the megabytes from the first InnoDB progress line and returns
 * false once the server has said it is ready or the log is gone. AllocationWatch::NextTick finds
 * the log once, rescans it each tick, and asks a ServiceStartWatch whether the service has ended
 * or missed kServingBoundMs; Wait sleeps kTickMs between ticks.
 */
#include "manager/AllocationWatch.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "manager/Kolvar_misc.h"
#include "manager/ServingCheck.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/ServerFiles.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceReporter.h"

namespace {

const char* const kProgressPrefix = "InnoDB: Progress in MB:";
// The log is read in pieces as a 4096-byte line buffer takes them.
constexpr std::size_t kLinePiece = 4095;
// The server's log of one run is small; a larger file is not read.
constexpr std::uint64_t kLogReadLimit = 64ull << 20;

// The part after the line's last blank, without surrounding blanks and
// control characters.
std::string LastToken(const std::string& line) {
  // "InnoDB: Progress in MB: 1200\r\n" gives "1200"; a line with no blank gives an empty token.
  const auto blank = line.find_last_of(' ');
  std::string token = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  auto isJunk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!token.empty() && isJunk(token.back())) token.pop_back();
  std::size_t first = 0;
  while (first < token.size() && isJunk(token[first])) ++first;
  return token.substr(first);
}

namespace svc = platform::service;

}  // namespace

// A missing log returns false with progressMB untouched; otherwise progressMB restarts at 0 on
// each scan.
bool ScanErrLog(const AnsiString& logPath, std::int32_t& progressMB) {
  const std::filesystem::path path = platform::SysPath(logPath);
  platform::FileSystem& files = platform::files();
  platform::FileInfo info;
  if (files.Status(path, info) != 0) return false;
  std::string log;
  progressMB = 0;
  if (files.ReadFile(path, kLogReadLimit, log) != 0) return true;  // written by the running server: read again later
  bool progressSeen = false;
  for (std::size_t start = 0; start < log.size();) {
    // A line as a read of at most 4095 characters gives it, its end included.
    const std::size_t end = log.find('\n', start);
    // A 10000-character line with its line feed is taken as pieces of 4095, 4095 and 1810, and
    // each piece is then treated as a line of its own.
    const std::size_t length = std::min(end == std::string::npos ? log.size() - start : end - start + 1, kLinePiece);
    const std::string line = log.substr(start, length);
    start += length;
    // Only the first progress line is read, and "ready for connections" counts only after it, so a
    // ready line earlier in the log does not end the scan.
    if (!progressSeen) {
      if (line.rfind(kProgressPrefix, 0) != 0) continue;
      const std::string token = LastToken(line);
      if (!token.empty() && IsAllDigits(token)) {
        long long value = 0;
        for (char c : token) value = value * 10 + (c - '0');
        progressMB = static_cast<std::int32_t>(value);
      }
      progressSeen = true;
    } else if (line.find("ready for connections") != std::string::npos) {
      return false;
    }
  }
  return true;
}

std::int64_t DataFilesSize(const AnsiString& folder) {
  std::int64_t total = 0;
  // Counts from zemtar1.dat upwards and stops at the first missing number: with files 1, 2 and 4,
  // only 1 and 2 are summed.
  for (int n = 1;; ++n) {
    const AnsiString file = folder + "/zemtar" + std::to_string(n) + ".dat";
    platform::FileInfo info;
    if (platform::files().Status(platform::SysPath(file), info) != 0) break;
    total += GetFileSize64(file);
  }
  return total;
}

bool HoldsDatabaseFiles(const AnsiString& folder) {
  platform::FileSystem& files = platform::files();
  platform::FileInfo tables, firstFile;
  return files.Status(platform::SysPath(folder + "/mysql"), tables) == 0 &&
         tables.type == platform::FileType::Directory &&
         files.Status(platform::SysPath(folder + "/zemtar1.dat"), firstFile) == 0;
}

AnsiString FindErrLog(const AnsiString& folder) {
  const std::filesystem::path path = platform::SysPath(folder);
  std::vector<platform::DirEntry> entries;
  if (platform::files().ListDirectory(path, entries) != 0) return {};
  for (const auto& entry : entries) {
    const std::string name = entry.name.native();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".err") == 0)
      return platform::FromSysPath(path / entry.name);
  }
  return {};
}

// Progress 512 of 1024 MB with maximum 100 gives 0.5 × 100 + 0.5 = 50.5, truncated to 50. A size
// of 0 or less shows the gauge full.
int GaugePosition(std::int32_t progressMB, std::int32_t sizeMB, int maximum) {
  if (sizeMB <= 0) return maximum;
  return static_cast<int>(std::trunc(static_cast<double>(progressMB) / sizeMB * maximum + 0.5));
}

bool SpaceAlreadyAllocated(const AnsiString& folder, std::int32_t sizeMB) {
  // Files that a first start left unfinished are made anew by the next.
  platform::FileInfo marker;
  // The size is compared in whole megabytes, and the marker must be reported missing (ENOENT); any
  // other status error counts as not allocated.
  return HoldsDatabaseFiles(folder) && DataFilesSize(folder) / 1048576 >= sizeMB &&
         platform::files().Status(platform::SysPath(folder + "/" + platform::kReservationMarker), marker) == ENOENT;
}

AllocationWatch::AllocationWatch(const AnsiString& folder, std::int32_t sizeMB, int gaugeMaximum, ServiceQuery query)
    : folder_(folder), sizeMB_(sizeMB), gaugeMaximum_(gaugeMaximum), service_(kServingBoundMs, std::move(query)) {}

void AllocationWatch::Wait() { platform::env().SleepMs(kTickMs); }

AllocationWatch::Tick AllocationWatch::NextTick() {
  // The folder is searched once; if no log was there then, every later tick returns NoLog.
  if (!logLooked_) {
    logLooked_ = true;
    log_ = FindErrLog(folder_);
  }
  if (log_.empty()) return {State::NoLog};
  if (!ScanErrLog(log_, progressMB_)) {
    // The server is ready (or its log went): the progress decides.
    return {progressMB_ / 100 == sizeMB_ / 100 ? State::Allocated : State::Failed};
  }
  Tick tick{State::Running, GaugePosition(progressMB_, sizeMB_, gaugeMaximum_)};
  // The watch ends when the server has gone or has stopped getting on.
  const ServiceStartWatch::Look look = service_.Next();
  // cause_ is never cleared, so once it is set every later tick fails.
  if (!look.ended.empty()) cause_ = look.ended;
  else if (service_.PastBound())
    cause_ = look.state == svc::kRunning
                 ? "the server's log did not say it was ready within " + std::to_string(kServingBoundMs / 1000) + " s"
                 : "the service did not run within " + std::to_string(kServingBoundMs / 1000) + " s";
  if (!cause_.empty()) tick.state = State::Failed;
  return tick;
}

AnsiString AllocationWatch::FailureCause() const {
  // Without a recorded cause, as when the progress fell short, the text comes from
  // AllocationFailureCause.
  return cause_.empty() ? AllocationFailureCause(folder_) : WithServerLogError(cause_, folder_);
}
