// libFuzzer target: the network file loader and, for a file it accepts, one
// classification through the loaded network.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "recognition/Zemtar_structs.h"

namespace {

// One in-memory file for the whole run, reached by path as a real file is.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("network", MFD_CLOEXEC)) {}
  ~MemoryFile() { close(fd_); }
  std::string Hold(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  const std::string path = file.Hold(data, size);

  Lp_Divine net, shared;
  const std::int32_t loaded = net.Load(path);
  {
    const NetworkFileShare share;
    // A load under a share reads the weights another way: it must get the same.
    if (shared.Load(path) != loaded || shared.W1.Cols != net.W1.Cols || shared.W1.RowCount != net.W1.RowCount ||
        shared.W2.Cols != net.W2.Cols || shared.W2.RowCount != net.W2.RowCount)
      __builtin_trap();
    for (const auto& [a, b] : {std::pair{&net.W1, &shared.W1}, std::pair{&net.W2, &shared.W2}})
      if (a->IsValid() && std::memcmp(a->Block(), b->Block(), sizeof(double) * a->Cols * a->RowCount) != 0)
        __builtin_trap();
  }
  if (loaded != 0 || !net.IsConsistent() || !net.AnalyseFlags()) return 0;
  net.AllocWork();

  Word_Image symbol;
  symbol.Alloc(5, 7);
  for (std::int32_t i = 0; i < 35; ++i) symbol.Block()[i] = static_cast<std::int16_t>(i * 900);
  double confidence = 0;
  char character = 0;
  const std::int32_t index = net.RecogChar(symbol, &confidence, &character);
  if (index >= net.OutputCount || (index >= 0 && character != net.Alphabet.Data[index])) __builtin_trap();
  return 0;
}
