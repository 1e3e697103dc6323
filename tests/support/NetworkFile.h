#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The contents of a ".Dlp" network file of the character classifier.
struct NetworkFile {
  std::string name;       // up to 32 bytes, zero-padded
  std::int32_t kind = 1;  // 1 Latin, 2 Cyrillic
  std::int32_t width = 9;
  std::int32_t height = 15;
  std::string alphabet;  // code page 1251 bytes, one per class
  std::string flags;     // one byte per class
  std::int32_t hidden = 0;
  std::vector<double> w1;  // (width * height + 1) rows of `hidden` columns, row by row
  std::vector<double> w2;  // (hidden + 1) rows of alphabet.size() columns
};

// A consistent network of the given shape with deterministic small weights,
// the first ten classes flagged as digits when there are more than ten.
NetworkFile SampleNetwork(std::int32_t width = 9, std::int32_t height = 15, std::int32_t classes = 36,
                          std::int32_t hidden = 40);

// The little-endian bytes of the file, laid out field by field.
std::string NetworkFileBytes(const NetworkFile& net);
void WriteNetworkFile(const std::string& path, const NetworkFile& net);

// Little-endian int32 at `offset` of `bytes` (to damage a file on purpose).
void PatchInt32(std::string& bytes, std::size_t offset, std::int32_t value);

// The five network files a recogniser reads.
extern const char* const kNetworkFileNames[5];

}  // namespace testing_support
