/*
 * Writes the data folder's log: server lines and the program's notes go straight to the file,
 * except while the progress line is open, when they are held and written once it closes. The
 * constructor rotates the previous log and sums the reserved megabytes; Measure stats the watched
 * files and extends the line; AllocationDone or ServerEnded closes it and flushes held lines.
 * State moves from None (nothing watched), or from Waiting through Open, to Done. The two free
 * functions each append one time-stamped line to a log that this object does not own.
 */
#include "dbserver/ServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Env.h"
#include "platform/FileDescriptor.h"

namespace dbserver {
namespace {

constexpr const char* kProgressLine = "InnoDB: Progress in MB:";

// A line of the program's own, with a time stamp: "... [Note] mysqld: text".
std::string NoteLine(const std::string& text, const char* level) {
  const platform::LocalDateTime t = platform::env().Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %2d:%02d:%02d 0 [%s] mysqld: ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, level);
  return stamp + text;
}

}  // namespace

ServerLog::ServerLog(int dataDirFd, const std::string& dataDir, std::vector<DataFile> watched)
    : watched_(std::move(watched)) {
  path_ = dataDir + (dataDir.back() == '/' ? "" : "/") + kFileName;
  const std::string old = std::string(kFileName) + ".old";
  // The unlink removes a file left when the rename failed, so that O_EXCL below can create the log
  // anew; O_EXCL and O_NOFOLLOW refuse a file or link put in its place meanwhile.
  renameat(dataDirFd, kFileName, dataDirFd, old.c_str());
  unlinkat(dataDirFd, kFileName, 0);
  fd_ = openat(dataDirFd, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd_ < 0) throw StartError("cannot create the log " + path_ + ": " + std::strerror(errno));
  // Each file is rounded down on its own: 2047M and 906M reserve 2953 MB.
  for (const auto& f : watched_) reservedMB_ += f.bytes >> 20;
  if (!watched_.empty()) state_ = State::Waiting;
}

ServerLog::~ServerLog() {
  if (fd_ >= 0) close(fd_);
}

void ServerLog::Write(const std::string& text) {
  platform::WriteAll(fd_, text);  // a full disk loses log lines, never the server
}

void ServerLog::WriteOrHold(const std::string& line) {
  // Only an open progress line holds lines; in Waiting nothing of it has been written yet, so
  // lines go straight out.
  if (state_ == State::Open) held_.push_back(line);
  else Write(line + "\n");
}

void ServerLog::ServerLine(const std::string& line) {
  WriteOrHold(line);
  Measure();
}

std::uint64_t ServerLog::MegabytesNow() const {
  std::uint64_t bytes = 0;
  for (const auto& f : watched_) {
    struct stat st {};
    if (stat(f.path.c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_size);
  }
  return bytes >> 20;
}

void ServerLog::Measure() {
  if (!AllocationPending()) return;
  const std::uint64_t mb = MegabytesNow();
  // A figure for every hundredth of the reserved size at most, so that the
  // line stays short for any reader.
  const std::uint64_t step = reservedMB_ / 100 > 0 ? reservedMB_ / 100 : 1;
  const bool complete = mb >= reservedMB_;
  // A zero size writes nothing, so the progress line starts only once the files have some size.
  if (mb == 0 || mb <= lastFigure_ || (mb - lastFigure_ < step && !complete)) return;
  // The first figure writes the prefix; the line ends only in AllocationDone or ServerEnded.
  if (state_ == State::Waiting) Write(kProgressLine);
  state_ = State::Open;
  Write(" " + std::to_string(mb));
  lastFigure_ = mb;
  if (complete) AllocationDone();
}

void ServerLog::AllocationDone() {
  if (AllocationPending()) {
    const std::uint64_t mb = MegabytesNow();
    if (state_ == State::Waiting) Write(kProgressLine);
    // A last figure only if none was written or the files grew since the last one.
    if (state_ == State::Waiting || mb > lastFigure_) Write(" " + std::to_string(mb));
    Write("\n");
  }
  state_ = State::Done;
  for (const auto& line : held_) Write(line + "\n");
  held_.clear();
}

void ServerLog::ServerEnded() {
  if (state_ == State::Open) Write("\n");
  state_ = State::Done;
  for (const auto& line : held_) Write(line + "\n");
  held_.clear();
}

void ServerLog::Note(const std::string& text, const char* level) { WriteOrHold(NoteLine(text, level)); }

bool AppendToExistingLog(int dataDirFd, const std::string& text, const char* level) {
  if (dataDirFd < 0) return false;
  const platform::FileDescriptor log(
      openat(dataDirFd, ServerLog::kFileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // A link count other than 1 refuses a hard link to some other file.
  if (!log.valid() || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
  return platform::WriteAll(log.get(), NoteLine(text, level) + "\n") == 0;
}

void AppendToServiceLog(const std::string& serverFolder, const std::string& text) {
  const std::string path = serverFolder + "/" + platform::kServiceLog;
  const platform::FileDescriptor log(
      open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  struct stat st {};
  if (!log.valid() || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != geteuid())
    return;
  const std::string line = NoteLine(text, "ERROR") + "\n";
  // Truncation happens only when this line would pass the bound; O_APPEND then writes at the new
  // end.
  if (static_cast<std::uint64_t>(st.st_size) + line.size() > platform::kServiceLogBytes && ftruncate(log.get(), 0) != 0)
    return;
  platform::WriteAll(log.get(), line);
}

}  // namespace dbserver
