#pragma once

#include <cstdint>
#include <string>

class Double_Matrix;

// Reads the little-endian fields of a network file. The file is outside
// input: every read is checked, and a count is checked against the bytes the
// file still holds before anything is allocated for it. The path is code page
// 1251 text, as the program holds its paths.
class NetworkFileReader {
 public:
  explicit NetworkFileReader(const std::string& path);
  ~NetworkFileReader();
  NetworkFileReader(const NetworkFileReader&) = delete;
  NetworkFileReader& operator=(const NetworkFileReader&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool HasBytes(std::int64_t count) const { return count >= 0 && count <= size_ - position_; }
  bool Read(void* buffer, std::int64_t count);
  bool ReadInt(std::int32_t& value);
  // Column and row counts, then the doubles row by row into one block.
  bool ReadMatrix(Double_Matrix& matrix);

 private:
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};
