/*
 * Implements the owning containers: character and double vectors, a double matrix and a signed
 * 16-bit image. Matrix and image keep their cells in one row-ordered block, and PointRows builds a
 * separate array of row pointers into it, so Free drops the pointers together with the block. A
 * matrix block can come from malloc, calloc, freshly mapped zeroed pages or a private mapping of
 * shared bytes. Adopt records which of these it is in the MatrixBlockRelease deleter, so the block
 * is given back the way it was obtained. An Alloc with a non-positive size returns without
 * touching what is already held.
 */
#include "recognition/Zemtar_structs_containers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Pages.h"

namespace {

// A zeroed block of this size or more gets pages of its own.
constexpr std::size_t kOwnPagesBytes = 8192;

// Both sides are widened before multiplying, so 50000 x 50000 gives 2500000000 instead of
// overflowing int32.
std::size_t CellCount(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// A row pointer into `block` (width x height elements in row order) for every
// row: the storage of the matrix and of the image.
template <typename T>
std::unique_ptr<T* []> PointRows(T* block, std::int32_t width, std::int32_t height) {
  auto rows = std::make_unique<T*[]>(height);
  // Row y starts y * width elements into the block; with width 9, row 2 begins at block + 18.
  for (std::int32_t y = 0; y < height; ++y) rows[y] = block + static_cast<std::size_t>(y) * width;
  return rows;
}

}  // namespace

void Char_Vect::Alloc(std::int32_t n) {
  // A non-positive n returns before Free, so such a call leaves the held characters and Len as
  // they were.
  if (n <= 0) return;
  Free();
  // make_unique_for_overwrite leaves the characters uninitialised.
  Data = std::make_unique_for_overwrite<char[]>(n);
  Len = n;
}

void Char_Vect::Free() {
  Data.reset();
  Len = 0;
}

void Double_Vect::Alloc(std::int32_t n) {
  if (n <= 0) return;
  Free();
  Data = std::make_unique_for_overwrite<double[]>(n);
  Len = n;
}

void Double_Vect::Free() {
  Data.reset();
  Len = 0;
}

void Double_Vect::Zero() {
  if (Data) std::fill_n(Data.get(), Len, 0.0);
}

bool Double_Vect::CopyTo(Double_Vect& destination) const {
  if (!IsValid()) return false;
  // The destination is reallocated only when it is empty or too short; a longer destination keeps
  // its tail elements and its own Len.
  if (!destination.IsValid() || destination.Len < Len) {
    destination.Free();
    destination.Alloc(Len);
  }
  std::copy_n(Data.get(), Len, destination.Data.get());
  return true;
}

double Double_Vect::Max(std::int32_t& index) const {
  index = 0;
  if (!IsValid()) return 0.0;
  // Seeding with the first element keeps index at 0 when that element is the largest; the loop
  // then revisits it without effect.
  double best = Data[0];
  for (std::int32_t i = 0; i < Len; ++i) {
    // Written so that an unordered comparison (a NaN) also replaces the best.
    if (!(best >= Data[i])) {
      best = Data[i];
      index = i;
    }
  }
  return best;
}

void Double_Matrix::Alloc(std::int32_t cols, std::int32_t rows) {
  if (cols <= 0 || rows <= 0) return;
  Allocate(cols, rows, false);
}

void Double_Matrix::AllocZeroed(std::int32_t cols, std::int32_t rows) {
  if (cols <= 0 || rows <= 0) return;
  Allocate(cols, rows, true);
}

void Double_Matrix::Allocate(std::int32_t cols, std::int32_t rows, bool zeroed) {
  Free();
  const std::size_t cells = CellCount(cols, rows);
  // A cell count above SIZE_MAX / 8 would wrap when it is multiplied by sizeof(double).
  if (cells > SIZE_MAX / sizeof(double)) throw std::bad_alloc();
  const std::size_t bytes = cells * sizeof(double);
  // The allocator clears a reused block itself; pages of their own cost
  // nothing until they are written.
  if (zeroed && bytes >= kOwnPagesBytes)
    if (void* pages = platform::MapZeroedPages(bytes)) return Adopt(static_cast<double*>(pages), {bytes}, cols, rows);
  // Small blocks, and zeroed requests whose mapping failed, still honour zeroed through calloc;
  // 8192 bytes is 1024 doubles, for example 32 x 32.
  void* block = zeroed ? std::calloc(cells, sizeof(double)) : std::malloc(bytes);
  if (!block) throw std::bad_alloc();  // as new[] would
  // An empty release (mappedBytes 0) marks the block for std::free.
  Adopt(static_cast<double*>(block), {}, cols, rows);
}

bool Double_Matrix::AllocSharedCopy(const platform::SharedBytes& bytes, std::int32_t cols, std::int32_t rows) {
  Free();
  // The byte size must match exactly: 10 columns by 3 rows need 240 bytes. Free has already run,
  // so a false return leaves the matrix empty.
  if (cols <= 0 || rows <= 0 || bytes.size() != CellCount(cols, rows) * sizeof(double)) return false;
  auto* block = static_cast<double*>(bytes.Map());
  if (!block) return false;
  Adopt(block, {bytes.size()}, cols, rows);
  return true;
}

void Double_Matrix::Adopt(double* block, MatrixBlockRelease release, std::int32_t cols, std::int32_t rows) {
  block_ = std::unique_ptr<double[], MatrixBlockRelease>(block, release);
  // Rows is built only after block_ owns the block, because every row pointer points into it.
  Rows = PointRows(block_.get(), cols, rows);
  Cols = cols;
  RowCount = rows;
}

void MatrixBlockRelease::operator()(double* block) const {
  // A nonzero byte count marks a mapping, and unmapping needs that length.
  if (mappedBytes) platform::UnmapPages(block, mappedBytes);
  else std::free(block);
}

void Double_Matrix::Free() {
  // The row pointers go before the block they point into.
  Rows.reset();
  block_.reset();
  Cols = 0;
  RowCount = 0;
}

void Double_Matrix::Zero() {
  if (IsValid()) std::fill_n(block_.get(), static_cast<std::size_t>(Cols) * RowCount, 0.0);
}

void Word_Image::InitDefaults() {
  static constexpr std::int32_t kNeighbours[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1},
                                                     {1, 0},  {1, 1},   {0, 1},  {-1, 1}};
  MaxValue = 32640;
  // The offsets are (dx, dy) pairs going round the eight neighbours, each next to the one before:
  // left, up-left, up, up-right, right, down-right, down, down-left, with dy -1 being the row
  // above.
  std::memcpy(Neighbours, kNeighbours, sizeof Neighbours);
  AuxBuffer.reset();
  AuxValue = 12;
}

void Word_Image::Alloc(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  if (IsValid() && Width == width && Height == height) return;
  Free();
  // The pixels are left uninitialised; Zero clears them.
  block_ = std::make_unique_for_overwrite<std::int16_t[]>(CellCount(width, height));
  Rows = PointRows(block_.get(), width, height);
  Width = width;
  Height = height;
}

void Word_Image::Free() {
  Rows.reset();
  block_.reset();
  Width = 0;
  Height = 0;
}

void Word_Image::Zero() {
  if (IsValid()) std::fill_n(block_.get(), static_cast<std::size_t>(Width) * Height, std::int16_t{0});
}

void Word_Image::Blit(const Word_Image& source, std::int32_t x, std::int32_t y) {
  if (!source.IsValid() || x < 0 || y < 0) return;
  // 64-bit sums: a position near the int32 limit must not wrap into range.
  if (std::int64_t{x} + source.Width > Width || std::int64_t{y} + source.Height > Height) return;
  // Row r of the source lands in row y + r from column x on. A 4-wide source at x 7 in a 10-wide
  // image is refused, because 7 + 4 > 10.
  for (std::int32_t r = 0; r < source.Height; ++r) std::copy_n(source.Rows[r], source.Width, Rows[y + r] + x);
}
