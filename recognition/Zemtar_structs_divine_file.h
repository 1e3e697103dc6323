#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Double_Matrix;
namespace platform {
class SharedBytes;
}

// Reads the little-endian fields of a network file. The file is outside
// input: every read is checked, and a count is checked against the bytes the
// file still holds before anything is allocated for it. The path is code page
// 1251 text, as the program holds its paths.
class NetworkFileReader {
 public:
  // The largest network file read: anything larger is refused unread.
  static constexpr std::int64_t kMaxFileBytes = std::int64_t{16} << 20;

  explicit NetworkFileReader(const std::string& path);
  ~NetworkFileReader();
  NetworkFileReader(const NetworkFileReader&) = delete;
  NetworkFileReader& operator=(const NetworkFileReader&) = delete;

  // The file is open only when it is a regular file of at most kMaxFileBytes;
  // it is opened without blocking, so a FIFO of that name is refused at once.
  bool IsOpen() const { return fd_ >= 0; }
  bool HasBytes(std::int64_t count) const { return count >= 0 && count <= size_ - position_; }
  bool Read(void* buffer, std::int64_t count);
  bool ReadInt(std::int32_t& value);
  // Column and row counts, then the doubles row by row into one block.
  bool ReadMatrix(Double_Matrix& matrix);
  // As ReadMatrix, with the doubles copied by the system into `shared` and the
  // matrix a private copy of them. Where the system cannot copy them, they
  // are read as ReadMatrix reads them and `shared` stays null.
  bool ReadSharedMatrix(Double_Matrix& matrix, std::unique_ptr<platform::SharedBytes>& shared);

 private:
  // The column and row counts, checked, and the bytes of the doubles.
  bool ReadShape(std::int32_t& cols, std::int32_t& rows, std::int64_t& bytes);
  bool ReadCells(Double_Matrix& matrix, std::int32_t cols, std::int32_t rows, std::int64_t bytes);

  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

// Where a network file that is not read (not a regular file, or too large) is
// reported: one line per path and run. The program sends it to its error log.
void SetNetworkFileRefusalLog(std::function<void(const std::string& message)> log);
