/*
 * Keeps each service as a text file of key=value lines in a registry folder, and reads, writes and
 * removes those files along with the lock files that changes are made under. ReadEntry checks the
 * folder and its trust, opens the file without following links and with a size cap, then Parse
 * checks every field and its range. Format writes the same keys back, and WriteEntry replaces the
 * file through a temporary file and a rename. Entries without the program or inode fields are read
 * with fallbacks. ChangeLock takes an exclusive flock on a file from OpenLockFile with a bounded
 * retry, and EffectiveStatus weighs an entry against its process group's liveness.
 */
#include "platform/service/ServiceRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "platform/FileDescriptor.h"
#include "platform/PercentText.h"
#include "platform/service/CommandLine.h"
#include "platform/service/RegistryTrust.h"
#include "platform/service/ServiceProcess.h"

namespace platform::service::registry {
namespace {

// Permission and read-only errors become kErrorAccessDenied; every other errno becomes
// kErrorRegistryUnavailable.
std::uint32_t ChangeError(int error) {
  return error == EACCES || error == EPERM || error == EROFS ? kErrorAccessDenied : kErrorRegistryUnavailable;
}

// Uppercase letters are folded before this check, so they never need to pass it; '/' and '%' fail
// it and are escaped.
bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '_' || c == '-';
}

// Service names are compared without letter case, as on Windows; anything
// that is not plainly safe in a file name is written as %XX.
std::string FileName(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // Folding makes "My.Svc" and "MY.SVC" both map to "my.svc.service". A leading '.' is escaped,
    // so the name never yields a hidden file, "." or "..".
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (Plain(c) && !(i == 0 && c == '.')) out += static_cast<char>(c);
    else platform::AppendPercentEscape(out, c);
  }
  return out + ".service";
}

// Because '/' is always escaped, the path stays a direct child of the folder.
std::string EntryPath(const std::string& folder, const std::string& name) { return folder + "/" + FileName(name); }

// The 1 MiB cap is applied twice: to the size fstat reports and to the bytes actually read.
constexpr off_t kMaxEntrySize = 1 << 20;

// Values are one line each: CR, LF and NUL (which separates arguments) are
// escaped.
std::string EscapeValue(const std::string& value) {
  // '=' is not escaped, which is harmless because Parse splits each line at its first '='.
  return platform::PercentEscape(value, [](unsigned char c) { return c == '\n' || c == '\r' || c == '\0'; });
}

template <typename T>
bool ParseNumber(const std::map<std::string, std::string>& fields, const char* key, T& value) {
  const auto it = fields.find(key);
  if (it == fields.end()) return false;
  const std::string& text = it->second;
  // The whole text must be consumed, so "12x" and "" fail. A value out of T's range fails with
  // result_out_of_range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// An empty joined string splits into one empty argument, so count 0 must return early. For
// example, "a\0b" gives {"a","b"}.
std::vector<std::string> SplitArguments(const std::string& joined, std::size_t count) {
  std::vector<std::string> arguments;
  if (count == 0) return arguments;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t end = joined.find('\0', pos);
    arguments.push_back(joined.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return arguments;
}

// The program and its arguments. An entry of an older version holds only the
// command line, which is split as it always was; its command line reads as
// rendered from the parts, so that a line that does not split the way it was
// meant (a quote in a folder's name) differs from what the manager expects
// and is written anew.
bool ParseProgram(std::map<std::string, std::string>& fields, ServiceConfig& config) {
  // Without a program field, the pieces come from splitting command_line.
  if (!fields.count("program")) {
    std::vector<std::string> args = SplitCommandLine(config.commandLine);
    if (args.empty()) return false;
    config.program = args.front();
    config.arguments.assign(args.begin() + 1, args.end());
    config.commandLine = RenderCommandLine(config.program, config.arguments);
    return true;
  }
  std::size_t count = 0;
  // The 4096 cap bounds the count before it is compared with the split result.
  if (!ParseNumber(fields, "argument_count", count) || count > 4096) return false;
  config.program = fields["program"];
  config.arguments = SplitArguments(fields["arguments"], count);
  // The count catches a mismatch: with count 3 and "a\0b", two pieces come back and the entry is
  // rejected.
  return config.arguments.size() == count;
}

bool Parse(const std::string& text, Entry& entry) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  // Lines without '=' are skipped, and a repeated key keeps its last value. A single bad escape
  // rejects the whole entry.
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value;
    if (!platform::PercentUnescape(line.substr(eq + 1), value)) return false;
    fields[line.substr(0, eq)] = value;
  }
  // The pid is read as long long, so negative or oversized values can be range-checked before
  // narrowing to pid_t.
  long long pid = 0;
  int deletePending = 0;
  int awaitingReport = 0;
  const bool ok = fields.count("name") && fields.count("command_line") &&
                  ParseNumber(fields, "service_type", entry.config.serviceType) &&
                  ParseNumber(fields, "start_type", entry.config.startType) &&
                  ParseNumber(fields, "error_control", entry.config.errorControl) &&
                  ParseNumber(fields, "state", entry.state) && ParseNumber(fields, "check_point", entry.checkPoint) &&
                  ParseNumber(fields, "wait_hint", entry.waitHint) && ParseNumber(fields, "pid", pid) &&
                  ParseNumber(fields, "start_time", entry.startTime) &&
                  ParseNumber(fields, "delete_pending", deletePending);
  // The state must lie within kStopped..kPaused, which is 1..7.
  if (!ok || entry.state < kStopped || entry.state > kPaused) return false;
  if (entry.config.startType > kDisabled || entry.config.errorControl > 3) return false;
  if (deletePending != 0 && deletePending != 1) return false;
  // awaiting_report is optional, and an absent one reads as 0 (reported).
  if (fields.count("awaiting_report") && !ParseNumber(fields, "awaiting_report", awaitingReport)) return false;
  if (awaitingReport != 0 && awaitingReport != 1) return false;
  entry.executable = fields["executable"];
  // The device is required only when an inode field is present.
  if (fields.count("executable_inode") && (!ParseNumber(fields, "executable_device", entry.executableDevice) ||
                                           !ParseNumber(fields, "executable_inode", entry.executableInode)))
    return false;
  // No process, or one in the range of process ids with the start time and
  // executable the layer recorded; never 1 (init), a negative id, nor one
  // that would wrap around.
  if (pid != 0 && (pid < 2 || pid > MaxPid() || entry.startTime == 0)) return false;
  // The executable must be an absolute path, since it is compared with what the process's exe link
  // names.
  if (!entry.executable.empty() && entry.executable.front() != '/') return false;
  // An entry of an older version names its process without the executable:
  // such a process cannot be told from another, so none is taken as the
  // service's.
  if (entry.executable.empty()) pid = 0, entry.startTime = 0;
  entry.name = fields["name"];
  entry.config.displayName = fields["display_name"];
  entry.config.commandLine = fields["command_line"];
  // This must run after command_line is copied, because ParseProgram may re-render it.
  if (!ParseProgram(fields, entry.config)) return false;
  entry.pid = static_cast<pid_t>(pid);
  entry.deletePending = deletePending != 0;
  entry.awaitingReport = awaitingReport != 0;
  return true;
}

// Format always writes program and argument_count, so a written entry never takes the
// split-command-line fallback when read back.
std::string Format(const Entry& e) {
  std::string text;
  const auto add = [&text](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += EscapeValue(value);
    text += '\n';
  };
  add("name", e.name);
  add("display_name", e.config.displayName);
  add("command_line", e.config.commandLine);
  add("program", e.config.program);
  std::string joined;
  for (std::size_t i = 0; i < e.config.arguments.size(); ++i) {
    // Zero arguments and a single empty argument both join to "", which is why argument_count is
    // written beside them.
    if (i > 0) joined += '\0';
    joined += e.config.arguments[i];
  }
  add("argument_count", std::to_string(e.config.arguments.size()));
  add("arguments", joined);
  add("service_type", std::to_string(e.config.serviceType));
  add("start_type", std::to_string(e.config.startType));
  add("error_control", std::to_string(e.config.errorControl));
  add("state", std::to_string(e.state));
  add("check_point", std::to_string(e.checkPoint));
  add("wait_hint", std::to_string(e.waitHint));
  add("pid", std::to_string(e.pid));
  add("start_time", std::to_string(e.startTime));
  add("executable", e.executable);
  add("executable_device", std::to_string(e.executableDevice));
  add("executable_inode", std::to_string(e.executableInode));
  add("awaiting_report", e.awaitingReport ? "1" : "0");
  add("delete_pending", e.deletePending ? "1" : "0");
  return text;
}

}  // namespace

std::uint32_t CheckFolder(const std::string& folder) {
  struct stat st {};
  // Only ENOENT means nothing is installed; any other stat failure leaves the registry
  // unavailable.
  if (stat(folder.c_str(), &st) != 0) return errno == ENOENT ? kErrorServiceDoesNotExist : kErrorRegistryUnavailable;
  // The folder needs read and search permission so entries can be opened.
  if (!S_ISDIR(st.st_mode) || access(folder.c_str(), R_OK | X_OK) != 0) return kErrorRegistryUnavailable;
  return kSuccess;
}

std::uint32_t EnsureFolder(const std::string& folder) {
  const std::uint32_t state = CheckFolder(folder);
  // Creation is tried only when the folder is missing; any other state is returned as it is.
  if (state != kErrorServiceDoesNotExist) return state;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return ChangeError(ec.value());
  // The chmod result is ignored, and the closing CheckFolder decides the outcome.
  chmod(folder.c_str(), 0755);
  return CheckFolder(folder);
}

std::uint32_t ReadEntry(const std::string& folder, const std::string& name, Entry& entry) {
  if (const std::uint32_t state = CheckFolder(folder); state != kSuccess) return state;
  // The trust check runs before the open, so an untrusted entry is never read.
  if (const std::uint32_t trust = CheckTrust(folder, EntryPath(folder, name)); trust != kSuccess) return trust;
  // Not blocking on a FIFO, not following a link; a regular file of sane size.
  FileDescriptor file(open(EntryPath(folder, name).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) return kErrorServiceDoesNotExist;
    return errno == EACCES || errno == EPERM ? kErrorAccessDenied : kErrorRegistryUnavailable;
  }
  struct stat st {};
  // With O_NOFOLLOW and this S_ISREG check, a FIFO, device or directory is refused.
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxEntrySize)
    return kErrorRegistryUnavailable;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kErrorRegistryUnavailable;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat, so the size is checked again while reading.
    if (text.size() > kMaxEntrySize) return kErrorRegistryUnavailable;
  }
  // Reset the entry so optional fields left out of the text keep their defaults.
  entry = Entry{};
  return Parse(text, entry) ? kSuccess : kErrorRegistryUnavailable;
}

std::uint32_t WriteEntry(const std::string& folder, const Entry& entry) {
  const std::string path = EntryPath(folder, entry.name);
  std::string temp;
  {
    std::random_device random;
    temp = path + ".new-" + std::to_string(random());
    // O_EXCL with a random suffix refuses an existing file rather than writing into it.
    FileDescriptor file(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid()) return ChangeError(errno);
    // fchmod sets 0644 regardless of the umask applied at creation.
    fchmod(file.get(), 0644);
    if (WriteAll(file.get(), Format(entry)) != 0) {
      unlink(temp.c_str());
      return kErrorRegistryUnavailable;
    }
  }
  // The rename replaces the entry in one step, so a reader sees the old file or the new one, never
  // a partial write. The descriptor is already closed by the end of the block above.
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return ChangeError(error);
  }
  return kSuccess;
}

std::uint32_t RemoveEntry(const std::string& folder, const std::string& name) {
  // A missing file is reported as kErrorServiceDoesNotExist rather than as a change error.
  if (unlink(EntryPath(folder, name).c_str()) == 0) return kSuccess;
  return errno == ENOENT ? kErrorServiceDoesNotExist : ChangeError(errno);
}

pid_t MaxPid() {
  // Computed once, on the first call. An unreadable value, or one outside 2..4194304, falls back
  // to 4194304.
  static const pid_t max = [] {
    long long value = 0;
    std::ifstream in("/proc/sys/kernel/pid_max");
    if (!(in >> value) || value < 2 || value > (1LL << 22)) value = 1LL << 22;  // the kernel's own limit
    return static_cast<pid_t>(value);
  }();
  return max;
}

ServiceStatus EffectiveStatus(const Entry& entry) {
  // With no recorded process or a dead group, the status reads as stopped with zero check point,
  // wait hint and pid.
  if (entry.pid < 2 || !ServiceProcessAlive(entry)) return {kStopped, 0, 0, 0};
  // Reported stopped, but the process is still ending.
  if (entry.state == kStopped) return {kStopPending, entry.checkPoint, entry.waitHint, entry.pid};
  return {entry.state, entry.checkPoint, entry.waitHint, entry.pid};
}

std::uint32_t OpenLockFile(const std::string& folder, const char* file, int& fd) {
  // fd is -1 on every failure, and the caller owns it only on success, through Release.
  fd = -1;
  if (const std::uint32_t state = CheckFolder(folder); state != kSuccess) return state;
  if (const std::uint32_t trust = CheckTrust(folder, ""); trust != kSuccess) return trust;
  const std::string locks = folder + "/" + kLockFolder;
  // EEXIST is accepted here; the fstat checks below decide whether the existing folder is usable.
  if (mkdir(locks.c_str(), 0700) != 0 && errno != EEXIST) return ChangeError(errno);
  FileDescriptor dir(open(locks.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return errno == ENOTDIR || errno == ELOOP ? kErrorRegistryUnavailable : ChangeError(errno);
  struct stat st {};
  if (fstat(dir.get(), &st) != 0) return kErrorRegistryUnavailable;
  // Made by whoever owns the registry; a folder of another user's is not ours to use.
  if (st.st_uid != geteuid()) return kErrorAccessDenied;
  // Group or other permission bits are stripped, or the lock is refused.
  if ((st.st_mode & 077) != 0 && fchmod(dir.get(), 0700) != 0) return kErrorRegistryUnavailable;
  // openat works relative to the checked folder's descriptor, so the file is opened in that same
  // folder.
  const int opened = openat(dir.get(), file, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (opened < 0) return errno == EISDIR || errno == ELOOP ? kErrorRegistryUnavailable : ChangeError(errno);
  FileDescriptor lock(opened);
  if (fstat(lock.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrorRegistryUnavailable;
  if (st.st_uid != geteuid()) return kErrorAccessDenied;
  if ((st.st_mode & 077) != 0 && fchmod(lock.get(), 0600) != 0) return kErrorRegistryUnavailable;
  fd = lock.Release();
  return kSuccess;
}

// Even when flock fails, fd_ stays open and the destructor closes it.
ChangeLock::ChangeLock(const std::string& folder, bool wait) {
  error_ = OpenLockFile(folder, kChangeLockFile, fd_);
  if (error_ != kSuccess) return;
  // Only root can hold it, and only for the moment of a change: a short
  // bounded wait, never an unbounded one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChangeLockWaitMs);
  // Retried every 5 ms until the deadline. With wait false, a single busy try ends in
  // kErrorServiceRequestTimeout.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = kErrorRegistryUnavailable;
      return;
    }
    if (!wait || std::chrono::steady_clock::now() >= deadline) {
      error_ = kErrorServiceRequestTimeout;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ChangeLock::~ChangeLock() {
  // Closing the last descriptor to the open file drops its flock.
  if (fd_ >= 0) close(fd_);  // releases the lock
}

}  // namespace platform::service::registry
