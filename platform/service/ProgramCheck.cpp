#include "platform/service/ProgramCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/service/ServiceManager.h"

namespace platform::service {

std::uint32_t ResolveProgram(const std::string& program, std::string& resolved) {
  resolved.clear();
  if (program.empty() || program.front() != '/') return kErrorFileNotFound;
  std::unique_ptr<char, decltype(&std::free)> path(realpath(program.c_str(), nullptr), &std::free);
  if (!path) return errno == EACCES || errno == EPERM ? kErrorAccessDenied : kErrorFileNotFound;
  resolved = path.get();
  return kSuccess;
}

bool OnlyRootCanChange(const std::string& resolved, std::string& why) {
  std::string path = resolved;
  bool file = true;
  for (;;) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
      why = path + ": cannot be examined";
      return false;
    }
    if (file && !S_ISREG(st.st_mode)) {
      why = path + ": not a regular file";
      return false;
    }
    if (st.st_uid != 0) {
      why = path + ": belongs to user " + std::to_string(st.st_uid) + ", not to root";
      return false;
    }
    const bool sticky = !file && (st.st_mode & S_ISVTX) != 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
      why = path + ": writable by users other than root";
      return false;
    }
    if (path == "/") return true;
    const auto slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
    file = false;
  }
}

}  // namespace platform::service
