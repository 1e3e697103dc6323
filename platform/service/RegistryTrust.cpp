/*
 * Decides whether root may use the registry: its folder chain goes through the ProgramCheck rule,
 * its lock folder and entry file through Trusted, and each refusal goes to ReportRefusal, which
 * passes each distinct text once to the log.
 */
#include "platform/service/RegistryTrust.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "platform/FileSystem.h"
#include "platform/service/ProgramCheck.h"
#include "platform/service/ServiceManager.h"
#include "platform/service/ServiceRegistry.h"

namespace platform::service::registry {
namespace {

// Atomic because the log may be set and read on different threads; null drops refusals.
std::atomic<void (*)(const std::string&)> refusalLog{nullptr};

// A file or folder of the registry that may be missing: `expected` when it
// exists, owned by root and writable by no one else.
bool Trusted(const std::string& path, FileType expected, std::string& why) {
  FileInfo info;
  const int rc = files().Status(path, info, false);
  // A path that does not exist passes the check.
  if (rc == ENOENT) return true;
  if (rc == 0) return OnlyRootCanWrite(path, info, expected, false, why);
  why = path + ": cannot be examined";
  return false;
}

}  // namespace

std::uint32_t CheckTrust(const std::string& folder, const std::string& entryFile) {
  if (geteuid() != 0) return kSuccess;
  std::string why;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
  // A null resolved short-circuits the chain below, so the refusal carries this text.
  if (!resolved) why = folder + ": cannot be examined";
  if (resolved && OnlyRootCanChangeFolder(resolved.get(), why) &&
      Trusted(folder + "/" + kLockFolder, FileType::Directory, why) &&
      (entryFile.empty() || Trusted(entryFile, FileType::Regular, why)))
    return kSuccess;
  ReportRefusal("the service registry is not used: " + why);
  return kErrorRegistryUnavailable;
}

void SetRefusalLog(void (*log)(const std::string& why)) { refusalLog = log; }

void ReportRefusal(const std::string& why) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  auto* log = refusalLog.load();
  // Without a log the text is not recorded, so the same refusal can still reach a log set later.
  if (!log) return;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!reported.insert(why).second) return;
  }
  log(why);
}

}  // namespace platform::service::registry
