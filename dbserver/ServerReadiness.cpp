#include "dbserver/ServerReadiness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/FileDescriptor.h"

namespace dbserver {
namespace {

constexpr std::string_view kThreadAndLevel = " 0 [Note] ";
constexpr std::string_view kReady = ": ready for connections.";

bool Digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// "2026-12-17  2:00:32": the date, a blank and the time with the hour padded by a blank.
bool TimeStamp(std::string_view text) {
  return text.size() == 19 && Digits(text, 0, 4) && text[4] == '-' && Digits(text, 5, 2) && text[7] == '-' &&
         Digits(text, 8, 2) && text[10] == ' ' && (text[11] == ' ' || Digits(text, 11, 1)) && Digits(text, 12, 1) &&
         text[13] == ':' && Digits(text, 14, 2) && text[16] == ':' && Digits(text, 17, 2);
}

}  // namespace

bool IsReadyLine(std::string_view line, std::string_view serverBinary) {
  const std::size_t stamp = 19;
  if (line.size() != stamp + kThreadAndLevel.size() + serverBinary.size() + kReady.size()) return false;
  std::string_view rest = line.substr(stamp);
  if (!TimeStamp(line.substr(0, stamp)) || rest.substr(0, kThreadAndLevel.size()) != kThreadAndLevel) return false;
  rest.remove_prefix(kThreadAndLevel.size());
  return rest.substr(0, serverBinary.size()) == serverBinary && rest.substr(serverBinary.size()) == kReady;
}

std::optional<bool> FileShowsReady(int dirFd, const std::string& name, std::string_view serverBinary) {
  const platform::FileDescriptor file(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const std::size_t longest = 19 + kThreadAndLevel.size() + serverBinary.size() + kReady.size();
  std::string line;
  bool tooLong = false;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return !tooLong && IsReadyLine(line, serverBinary);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == '\n') {
        if (!tooLong && IsReadyLine(line, serverBinary)) return true;
        line.clear();
        tooLong = false;
      } else if (!tooLong) {
        // A line longer than the ready line is not it; its rest is skipped.
        line += buffer[i];
        tooLong = line.size() > longest;
      }
    }
  }
}

}  // namespace dbserver
