#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The owning value containers of the recogniser classes. Each is either empty
// (no storage, every size 0) or allocated (storage present, sizes positive and
// describing it exactly). They cannot be copied: an owner holds one.

class Char_Vect {
 public:
  Char_Vect() = default;
  Char_Vect(const Char_Vect&) = delete;
  Char_Vect& operator=(const Char_Vect&) = delete;
  virtual ~Char_Vect() { Free(); }

  // n > 0: n characters, contents undefined; anything held before is released.
  void Alloc(std::int32_t n);
  void Free();

  std::unique_ptr<char[]> Data;
  std::int32_t Len = 0;
};

class Double_Vect {
 public:
  Double_Vect() = default;
  Double_Vect(const Double_Vect&) = delete;
  Double_Vect& operator=(const Double_Vect&) = delete;
  virtual ~Double_Vect() { Free(); }

  void Alloc(std::int32_t n);
  void Free();
  void Zero();
  bool IsValid() const { return Data && Len != 0; }

  // Copies the elements into the front of `destination`, which grows to this
  // length when it is shorter; false when this vector is not valid.
  bool CopyTo(Double_Vect& destination) const;
  // The largest element and the position of its first occurrence.
  double Max(std::int32_t& index) const;

  std::unique_ptr<double[]> Data;
  std::int32_t Len = 0;
};

namespace platform {
class SharedBytes;
}

// Gives back a matrix's block: a mapping of `mappedBytes`, or else a block
// from malloc or calloc.
struct MatrixBlockRelease {
  std::size_t mappedBytes = 0;
  void operator()(double* block) const;
};

// Cols x RowCount doubles in one block in row order; Rows[r] points into it.
class Double_Matrix {
 public:
  Double_Matrix() = default;
  Double_Matrix(const Double_Matrix&) = delete;
  Double_Matrix& operator=(const Double_Matrix&) = delete;
  virtual ~Double_Matrix() { Free(); }

  void Alloc(std::int32_t cols, std::int32_t rows);
  // As Alloc, with every element 0. A large block gets pages of its own,
  // which the system zeroes when they are first written, so a matrix that is
  // never written costs no time.
  void AllocZeroed(std::int32_t cols, std::int32_t rows);
  // As Alloc, with the elements a private copy of `bytes`, which must hold
  // cols x rows doubles in row order: its pages are shared with every other
  // copy until this matrix writes one. False, and the matrix empty, when the
  // copy cannot be made.
  bool AllocSharedCopy(const platform::SharedBytes& bytes, std::int32_t cols, std::int32_t rows);
  void Free();
  void Zero();
  bool IsValid() const { return Rows && Rows[0]; }
  double* Block() const { return block_.get(); }

  std::unique_ptr<double*[]> Rows;
  std::int32_t Cols = 0;
  std::int32_t RowCount = 0;

 private:
  void Allocate(std::int32_t cols, std::int32_t rows, bool zeroed);
  void Adopt(double* block, MatrixBlockRelease release, std::int32_t cols, std::int32_t rows);
  std::unique_ptr<double[], MatrixBlockRelease> block_;
};

// A grey image of signed 16-bit pixels (0..MaxValue) in one block in row
// order; Rows[y] points at row y.
class Word_Image {
 public:
  Word_Image() { InitDefaults(); }
  Word_Image(const Word_Image&) = delete;
  Word_Image& operator=(const Word_Image&) = delete;
  virtual ~Word_Image() {
    Free();
    FreeAux();
  }

  // Keeps the pixels when the image already has this size.
  void Alloc(std::int32_t width, std::int32_t height);
  void Free();
  void Zero();
  bool IsValid() const { return Rows && Rows[0]; }
  // Copies all of `source` with its top-left pixel at (x, y); nothing when it
  // does not fit entirely.
  void Blit(const Word_Image& source, std::int32_t x, std::int32_t y);
  void FreeAux() { AuxBuffer.reset(); }
  std::int16_t* Block() const { return block_.get(); }

  std::unique_ptr<std::int16_t*[]> Rows;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t MaxValue = 0;
  std::int32_t Neighbours[8][2] = {};
  std::unique_ptr<std::int32_t[]> AuxBuffer;
  std::int32_t AuxValue = 0;

 private:
  void InitDefaults();
  std::unique_ptr<std::int16_t[]> block_;
};
