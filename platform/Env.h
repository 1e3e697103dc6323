#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Cp1251.h"

namespace platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;  // 0 = Sunday
};

// The clock, sleeping and the volume queries of the operating system. The
// program reaches them through env(); a test installs its own Env (ScopedEnv)
// to inject a fault or a figure, and inherits the real behaviour for the rest.
class Env {
 public:
  virtual ~Env() = default;

  virtual LocalDateTime Now();
  // CLOCK_MONOTONIC in nanoseconds.
  virtual std::int64_t MonotonicNs();
  // Ticks per second of MonotonicNs (the high-resolution counter's frequency).
  virtual std::int64_t MonotonicFrequency() { return 1000000000; }
  virtual void SleepMs(int milliseconds);

  // The folders are code page 1251 paths, as the program holds them.
  // statvfs of the folder: the bytes available to the caller; nullopt when the
  // folder cannot be asked (it does not exist, say).
  virtual std::optional<std::uint64_t> FreeBytes(const AnsiString& path);
  // statfs of the folder: "FAT32" for vfat, the type's usual name otherwise,
  // "" when it cannot be asked.
  virtual std::string FileSystemName(const AnsiString& path);
};

Env& env();

// Installs an Env for the life of the object (tests).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env& replacement);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

// "dd.MM.yyyy" and "H:mm:ss", the short date and long time of the program.
std::string FormatDate(const LocalDateTime& t);
std::string FormatTime(const LocalDateTime& t);

// The class library's date-time value: days since 30 December 1899, the time
// of day as the fraction.
double ToDateTimeValue(const LocalDateTime& t);

}  // namespace platform
