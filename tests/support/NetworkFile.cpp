/*
 * Produces classifier network files for tests. SampleNetwork fills a NetworkFile with a consistent
 * shape and deterministic weights. NetworkFileBytes serializes it field by field, little-endian.
 * WriteNetworkFile stores those bytes, and PatchInt32 overwrites one int32 field to make a damaged
 * copy.
 */
#include "tests/support/NetworkFile.h"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace testing_support {

const char* const kNetworkFileNames[5] = {"Divine0DL.Dlp", "Divine0LL.Dlp", "Divine0LK.Dlp", "Divine1DL.Dlp",
                                          "Divine1LL.Dlp"};

namespace {

void PutUInt(std::string& out, std::uint64_t value, int bytes) {
  // Least significant byte first: PutUInt(out, 0x0102, 4) appends 02 01 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutMatrix(std::string& out, std::int32_t cols, std::int32_t rows, const std::vector<double>& cells) {
  PutUInt(out, static_cast<std::uint32_t>(cols), 4);
  PutUInt(out, static_cast<std::uint32_t>(rows), 4);
  // Each double goes out as its 64-bit pattern, low byte first.
  for (double d : cells) PutUInt(out, std::bit_cast<std::uint64_t>(d), 8);
}

}  // namespace

NetworkFile SampleNetwork(std::int32_t width, std::int32_t height, std::int32_t classes, std::int32_t hidden) {
  NetworkFile net;
  net.name = "sample " + std::to_string(width) + "x" + std::to_string(height);
  net.width = width;
  net.height = height;
  net.hidden = hidden;
  const std::string symbols = "0123456789ABCEHKMOPTXY";
  for (std::int32_t i = 0; i < classes; ++i) {
    // The 22 listed symbols come first; class 22 and above get 'a' + i % 26, so class 35 gets 'j'.
    net.alphabet.push_back(i < static_cast<std::int32_t>(symbols.size()) ? symbols[i]
                                                                         : static_cast<char>('a' + i % 26));
    net.flags.push_back(classes > 10 && i < 10 ? 1 : 0);
  }
  // Weights stay within -0.25..0.25: weight(0) = (0 - 100) / 400 = -0.25 and weight(1) = (80 -
  // 100) / 400 = -0.05.
  const auto weight = [](std::size_t i) { return static_cast<double>(static_cast<int>(i * 7919 % 201) - 100) / 400.0; };
  net.w1.resize(static_cast<std::size_t>(width * height + 1) * hidden);
  for (std::size_t i = 0; i < net.w1.size(); ++i) net.w1[i] = weight(i);
  net.w2.resize(static_cast<std::size_t>(hidden + 1) * classes);
  for (std::size_t i = 0; i < net.w2.size(); ++i) net.w2[i] = weight(i + 13);
  return net;
}

std::string NetworkFileBytes(const NetworkFile& net) {
  // Name in 32 bytes; kind, width, height and class count at offsets 32, 36, 40 and 44; alphabet
  // and flags from 48; then both matrices. The default sample takes 48 + 72 + 8 + 43520 + 8 +
  // 11808 = 55464 bytes.
  std::string out = net.name.substr(0, 32);
  out.resize(32, '\0');
  PutUInt(out, static_cast<std::uint32_t>(net.kind), 4);
  PutUInt(out, static_cast<std::uint32_t>(net.width), 4);
  PutUInt(out, static_cast<std::uint32_t>(net.height), 4);
  PutUInt(out, static_cast<std::uint32_t>(net.alphabet.size()), 4);
  out += net.alphabet;
  out += net.flags;
  PutMatrix(out, net.hidden, net.width * net.height + 1, net.w1);
  PutMatrix(out, static_cast<std::int32_t>(net.alphabet.size()), net.hidden + 1, net.w2);
  return out;
}

void WriteNetworkFile(const std::string& path, const NetworkFile& net) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string bytes = NetworkFileBytes(net);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open is reported too.
  if (!file) throw std::runtime_error("cannot write " + path);
}

void PatchInt32(std::string& bytes, std::size_t offset, std::int32_t value) {
  std::string encoded;
  PutUInt(encoded, static_cast<std::uint32_t>(value), 4);
  // std::string::replace throws std::out_of_range when offset lies past the end; offset 36
  // rewrites the width.
  bytes.replace(offset, 4, encoded);
}

}  // namespace testing_support
