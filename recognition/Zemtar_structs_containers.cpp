#include "recognition/Zemtar_structs_containers.h"

#include <algorithm>
#include <cstring>

namespace {

// One block of width x height elements in row order, and a row pointer into
// it for every row: the storage of the matrix and of the image.
template <typename T>
void AllocRows(std::unique_ptr<T[]>& block, std::unique_ptr<T*[]>& rows, std::int32_t width, std::int32_t height) {
  block = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  rows = std::make_unique<T*[]>(height);
  for (std::int32_t y = 0; y < height; ++y) rows[y] = block.get() + static_cast<std::size_t>(y) * width;
}

}  // namespace

void Char_Vect::Alloc(std::int32_t n) {
  if (n <= 0) return;
  Free();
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
  Free();
  AllocRows(block_, Rows, cols, rows);
  Cols = cols;
  RowCount = rows;
}

void Double_Matrix::Free() {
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
  std::memcpy(Neighbours, kNeighbours, sizeof Neighbours);
  AuxBuffer.reset();
  AuxValue = 12;
}

void Word_Image::Alloc(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  if (IsValid() && Width == width && Height == height) return;
  Free();
  AllocRows(block_, Rows, width, height);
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
  for (std::int32_t r = 0; r < source.Height; ++r) std::copy_n(source.Rows[r], source.Width, Rows[y + r] + x);
}
