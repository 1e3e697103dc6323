/*
 * Reads the binary network-file format through a POSIX descriptor, tracking position_ against the
 * size taken at open so every count is checked before it is read or allocated. ReadInt builds
 * little-endian integers, and ReadShape checks a matrix's counts and byte total. ReadCells then
 * fills the matrix by reading, swapping bytes on big-endian hosts; on little-endian hosts
 * ReadSharedMatrix tries a system copy of the file bytes first. A file refused at open is reported
 * once per path to the log set by SetNetworkFileRefusalLog.
 */
#include "recognition/Zemtar_structs_divine_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <utility>

#include "platform/Pages.h"
#include "platform/SysPath.h"
#include "recognition/Zemtar_structs_containers.h"

namespace {

std::mutex refusalMutex;
std::function<void(const std::string&)> refusalLog;
std::set<std::string> refusedPaths;

void ReportRefusal(const std::string& path, const char* why) {
  const std::lock_guard lock(refusalMutex);
  // A path is recorded only when a log is set, so a path refused before that can still be reported
  // later.
  if (refusalLog && refusedPaths.insert(path).second) refusalLog("Network file \"" + path + "\" is not read: " + why);
}

}  // namespace

void SetNetworkFileRefusalLog(std::function<void(const std::string& message)> log) {
  const std::lock_guard lock(refusalMutex);
  refusalLog = std::move(log);
  // Clearing the set lets a new log hear about paths that the previous log was already told of.
  refusedPaths.clear();
}

NetworkFileReader::NetworkFileReader(const std::string& path) {
  fd_ = ::open(platform::SysPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return;
  struct stat st {};
  const char* refused = nullptr;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) refused = "not a regular file";
  else if (st.st_size > kMaxFileBytes) refused = "larger than 16 MiB";
  // A refused file is closed and fd_ set to -1, so IsOpen is false and every read fails.
  if (refused) {
    ::close(fd_);
    fd_ = -1;
    ReportRefusal(path, refused);
    return;
  }
  // size_ is fixed here: HasBytes measures against it, not against the live file.
  size_ = st.st_size;
}

NetworkFileReader::~NetworkFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool NetworkFileReader::Read(void* buffer, std::int64_t count) {
  if (!IsOpen() || !HasBytes(count)) return false;
  auto* out = static_cast<char*>(buffer);
  while (count > 0) {
    const ssize_t got = ::read(fd_, out, static_cast<std::size_t>(count));
    // An interrupted read is retried; a partial read advances out, count and position_, and the
    // loop reads the rest.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank under us
    out += got;
    count -= got;
    position_ += got;
  }
  return true;
}

bool NetworkFileReader::ReadInt(std::int32_t& value) {
  unsigned char bytes[4];
  if (!Read(bytes, sizeof bytes)) return false;
  // Byte 0 is the least significant: the bytes 01 02 00 00 give 513.
  value = static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                    std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
  return true;
}

bool NetworkFileReader::ReadShape(std::int32_t& cols, std::int32_t& rows, std::int64_t& bytes) {
  if (!ReadInt(cols) || !ReadInt(rows) || cols <= 0 || rows <= 0) return false;
  // The byte count must fit a signed 32-bit count and the rest of the file.
  const std::int64_t cells = std::int64_t{cols} * rows;  // below 2^62
  // INT32_MAX / 8 is 268435455 cells, which keeps bytes at or below 2147483640.
  if (cells > std::numeric_limits<std::int32_t>::max() / 8) return false;
  bytes = 8 * cells;
  return HasBytes(bytes);
}

bool NetworkFileReader::ReadCells(Double_Matrix& matrix, std::int32_t cols, std::int32_t rows, std::int64_t bytes) {
  matrix.Alloc(cols, rows);
  if (!Read(matrix.Block(), bytes)) return false;
  if constexpr (std::endian::native == std::endian::big) {
    auto* raw = reinterpret_cast<unsigned char*>(matrix.Block());
    // Each 8-byte double is reversed in place by swapping byte k with byte 7 - k.
    for (std::int64_t i = 0; i < bytes; i += 8)
      for (int k = 0; k < 4; ++k) std::swap(raw[i + k], raw[i + 7 - k]);
  }
  return true;
}

bool NetworkFileReader::ReadMatrix(Double_Matrix& matrix) {
  // Freed first, so a failed shape check leaves the matrix empty.
  matrix.Free();
  std::int32_t cols = 0, rows = 0;
  std::int64_t bytes = 0;
  return ReadShape(cols, rows, bytes) && ReadCells(matrix, cols, rows, bytes);
}

bool NetworkFileReader::ReadSharedMatrix(Double_Matrix& matrix, std::unique_ptr<platform::SharedBytes>& shared) {
  matrix.Free();
  shared.reset();
  std::int32_t cols = 0, rows = 0;
  std::int64_t bytes = 0;
  if (!ReadShape(cols, rows, bytes)) return false;
  if constexpr (std::endian::native == std::endian::little) {
    // The file holds the doubles as this machine does: no page of this
    // process is written to copy them.
    auto copy = platform::SharedBytes::CopyOfFile(fd_, static_cast<std::size_t>(bytes));
    if (copy && matrix.AllocSharedCopy(*copy, cols, rows)) {
      // The doubles did not pass through Read, so position_ is advanced here to stay in step with
      // the file layout.
      position_ += bytes;
      shared = std::move(copy);
      return true;
    }
    // Whatever a failed copy did to the offset, the descriptor must agree with position_ before
    // ReadCells reads. When it cannot, AllocSharedCopy has already emptied the matrix.
    if (::lseek(fd_, position_, SEEK_SET) != position_) return false;  // back to the first double
  }
  return ReadCells(matrix, cols, rows, bytes);
}
