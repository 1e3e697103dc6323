#include "dbserver/ServerAccount.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace dbserver {
namespace {

namespace fs = std::filesystem;

std::string ChownTree(const std::string& folder, uid_t uid, gid_t gid) {
  if (fchownat(AT_FDCWD, folder.c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
    return "cannot give " + folder + " to the account: " + std::strerror(errno);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (fchownat(AT_FDCWD, it->path().c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) != 0)
      return "cannot give " + it->path().string() + " to the account: " + std::strerror(errno);
  }
  if (ec) return "cannot walk through " + folder + ": " + ec.message();
  return "";
}

// In a child switched to the account: errno of the first folder it cannot
// search, read and write, 0 when it reaches all.
int AccessAs(const passwd& pw, const std::vector<std::string>& folders, std::size_t& failed) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return errno;
  const pid_t pid = fork();
  if (pid < 0) return errno;
  if (pid == 0) {
    int result[2] = {0, 0};
    if (setgroups(1, &pw.pw_gid) != 0 || setgid(pw.pw_gid) != 0 || setuid(pw.pw_uid) != 0) {
      result[0] = errno;
    } else {
      for (std::size_t i = 0; i < folders.size() && result[0] == 0; ++i) {
        if (access(folders[i].c_str(), R_OK | W_OK | X_OK) != 0) {
          result[0] = errno;
          result[1] = static_cast<int>(i);
        }
      }
    }
    (void)!write(pipeFds[1], result, sizeof result);
    _exit(0);
  }
  close(pipeFds[1]);
  int result[2] = {EIO, 0};
  (void)!read(pipeFds[0], result, sizeof result);
  close(pipeFds[0]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  failed = static_cast<std::size_t>(result[1]);
  return result[0];
}

}  // namespace

std::string GiveFoldersToAccount(const std::vector<std::string>& folders, const std::string& account) {
  const passwd* found = getpwnam(account.c_str());
  if (!found) return "there is no system account " + account + " to run the server as";
  const passwd pw = *found;
  for (const auto& folder : folders) {
    const std::string why = ChownTree(folder, pw.pw_uid, pw.pw_gid);
    if (!why.empty()) return why;
  }
  std::size_t failed = 0;
  if (const int err = AccessAs(pw, folders, failed); err != 0) {
    const std::string folder = failed < folders.size() ? folders[failed] : folders.front();
    return "the account " + account + " cannot reach " + folder + " (" + std::strerror(err) +
           "); every folder above it must let the account search it";
  }
  return "";
}

}  // namespace dbserver
