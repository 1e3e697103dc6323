#include "manager/AllocationWatch.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "platform/Env.h"
#include "platform/SysPath.h"
#include "platform/service/ServiceReporter.h"

namespace {

const char* const kProgressPrefix = "InnoDB: Progress in MB:";

// The part after the line's last blank, without surrounding blanks and
// control characters.
std::string LastToken(const std::string& line) {
  const auto blank = line.find_last_of(' ');
  std::string token = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  auto isJunk = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!token.empty() && isJunk(token.back())) token.pop_back();
  std::size_t first = 0;
  while (first < token.size() && isJunk(token[first])) ++first;
  return token.substr(first);
}

namespace svc = platform::service;

bool IsServiceState(int code) { return code >= static_cast<int>(svc::kStopped) && code <= static_cast<int>(svc::kPaused); }

}  // namespace

bool ScanErrLog(const AnsiString& logPath, std::int32_t& progressMB) {
  const std::filesystem::path path = platform::SysPath(logPath);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  progressMB = 0;
  if (!file) return true;  // written by the running server: read again later
  char buffer[4096];
  bool progressSeen = false;
  while (std::fgets(buffer, sizeof buffer, file.get())) {
    const std::string line(buffer);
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
  for (int n = 1;; ++n) {
    const AnsiString file = folder + "/zemtar" + std::to_string(n) + ".dat";
    std::error_code ec;
    if (!std::filesystem::exists(platform::SysPath(file), ec)) break;
    total += GetFileSize64(file);
  }
  return total;
}

AnsiString FindErrLog(const AnsiString& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::SysPath(folder), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".err") == 0) return platform::FromSysPath(entry.path());
  }
  return {};
}

int GaugePosition(std::int32_t progressMB, std::int32_t sizeMB, int maximum) {
  if (sizeMB <= 0) return maximum;
  return static_cast<int>(std::trunc(static_cast<double>(progressMB) / sizeMB * maximum + 0.5));
}

std::int64_t AllocationTimeLimitMs(std::int32_t sizeMB) {
  return 30000 + static_cast<std::int64_t>(sizeMB < 0 ? 0 : sizeMB) / 100 * 2000;
}

bool SpaceAlreadyAllocated(const AnsiString& folder, std::int32_t sizeMB) {
  return std::filesystem::is_directory(platform::SysPath(folder + "/mysql")) &&
         std::filesystem::exists(platform::SysPath(folder + "/zemtar1.dat")) &&
         DataFilesSize(folder) / 1048576 >= sizeMB;
}

AllocationWatch::AllocationWatch(const AnsiString& folder, std::int32_t sizeMB, int gaugeMaximum,
                                 std::function<int()> serviceState)
    : folder_(folder),
      sizeMB_(sizeMB),
      gaugeMaximum_(gaugeMaximum),
      serviceState_(serviceState ? std::move(serviceState) : [] { return GetServiceState(kDBServiceName); }),
      deadlineNs_(platform::env().MonotonicNs() + AllocationTimeLimitMs(sizeMB) * 1000000) {}

void AllocationWatch::Wait() { platform::env().SleepMs(kTickMs); }

AllocationWatch::Tick AllocationWatch::NextTick() {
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
  // The watch ends when the server has gone or takes too long.
  const int state = serviceState_();
  if (state == svc::kStopped || !IsServiceState(state) || platform::env().MonotonicNs() > deadlineNs_)
    tick.state = State::Failed;
  return tick;
}
