/*
 * Wraps the real clock, sleeping and file-system queries in a replaceable Env. env() gives the
 * current instance, a built-in default until a ScopedEnv puts another in place for its lifetime.
 * Each ScopedEnv restores the one it replaced, so scopes nest in stack order. Free helpers format
 * dates and times and turn them into fractional day counts.
 */
#include "platform/Env.h"

#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "platform/SysPath.h"

namespace platform {
namespace {

// Both statics are created on first use, so env() works even before any ScopedEnv exists.
Env*& Current() {
  static Env defaultEnv;
  static Env* current = &defaultEnv;
  return current;
}

}  // namespace

LocalDateTime Env::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  LocalDateTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  // Nanoseconds truncated to milliseconds, always 0 to 999.
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  t.dayOfWeek = local.tm_wday;
  return t;
}

std::int64_t Env::MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Env::SleepMs(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Counts the blocks available to unprivileged users times the fragment size. An empty path or a
// failed query gives nullopt.
std::optional<std::uint64_t> Env::FreeBytes(const AnsiString& path) {
  struct statvfs st {};
  if (path.empty() || statvfs(SysPath(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// The listed f_type values map to names, and any other value is printed in hex; an empty path or a
// failed query gives "".
std::string Env::FileSystemName(const AnsiString& path) {
  struct statfs st {};
  if (path.empty() || statfs(SysPath(path).c_str(), &st) != 0) return "";
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x4d44: return "FAT32";  // vfat / msdos
    case 0x5346544e: return "NTFS";
    case 0x2011BAB0: return "exFAT";
    case 0xEF53: return "ext4";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs";
    case 0x794c7630: return "overlay";
    case 0x6969: return "nfs";
    case 0xFF534D42: return "cifs";
    case 0x65735546: return "fuse";
    default: {
      char name[32];
      std::snprintf(name, sizeof name, "0x%lx", static_cast<unsigned long>(st.f_type));
      return name;
    }
  }
}

Env& env() { return *Current(); }

ScopedEnv::ScopedEnv(Env& replacement) : previous_(Current()) { Current() = &replacement; }
ScopedEnv::~ScopedEnv() { Current() = previous_; }

std::string FormatDate(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", t.day, t.month, t.year);
  return buf;
}

// The hour is not padded: 9 h 5 min 7 s gives "9:05:07".
std::string FormatTime(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

double ToDateTimeValue(const LocalDateTime& t) {
  // Days from 1899-12-30 by the civil-from-days algorithm.
  auto daysFromCivil = [](int y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the counted year.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The day of the year counted from the start of March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int>(doe) - 719468;
  };
  const int days =
      daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - daysFromCivil(1899, 12, 30);
  const double msOfDay = ((t.hour * 60.0 + t.minute) * 60.0 + t.second) * 1000.0 + t.millisecond;
  // The epoch gives 0.0, and six in the evening adds 0.75 to the day count.
  return days + msOfDay / 86400000.0;
}

}  // namespace platform
