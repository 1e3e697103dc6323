/*
 * Implements the character classifier, and the share that lets many classifiers read one network
 * file once. Load tries the share in force and otherwise reads the file through LoadFile; either
 * way ends at Stage::Loaded. IsConsistent, AnalyseFlags and AllocWork each move stage_ on only
 * from the stage before it, and a failed check drops stage_ to NotUsable. Recognition resizes the
 * image to Width x Height, scales its pixels to -1..+1, and runs Forward through W1 and W2,
 * appending a bias element to each layer's input. The largest output is taken as the class. The
 * share keeps one File per path: std::call_once lets the first loader read it, then each loader
 * copies its fields and maps private copies of its weights.
 */
#include "recognition/Zemtar_structs_divine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/Pages.h"
#include "recognition/Zemtar_structs_divine_file.h"
#include "recognition/Zemtar_structs_interpol.h"

Lp_Divine::~Lp_Divine() = default;

std::int32_t Lp_Divine::Load(const std::string& path) {
  // A share hit means the network took a whole first load. Otherwise, including when no share is
  // in force, the file is read here.
  if (NetworkFileShare::Load(path, *this)) return 0;
  return LoadFile(path);
}

std::int32_t Lp_Divine::LoadFile(const std::string& path, std::unique_ptr<platform::SharedBytes>* w1,
                                 std::unique_ptr<platform::SharedBytes>* w2) {
  // stage_ is reset first, so every early return, a reload included, leaves the network not
  // usable.
  stage_ = Stage::NotUsable;
  NetworkFileReader file(path);
  if (!file.IsOpen()) return -1;

  std::int32_t width = 0, height = 0, classes = 0;
  if (!file.Read(NetName, sizeof NetName) || !file.ReadInt(ScriptKind) || !file.ReadInt(width) || !file.ReadInt(height))
    return -1;
  Width = width;
  Height = height;
  // Refused before anything is sized from them: the input count must fit.
  if (width <= 0 || height <= 0 || std::int64_t{width} * height >= std::numeric_limits<std::int32_t>::max()) return -1;

  Alphabet.Free();
  ClassFlags.Free();
  // HasBytes confirms that both per-class tables, one byte per class each, are still in the file
  // before anything is allocated: 36 classes need 72 bytes.
  if (!file.ReadInt(classes) || classes <= 0 || !file.HasBytes(2 * std::int64_t{classes})) return -1;
  Alphabet.Alloc(classes);
  ClassFlags.Alloc(classes);
  if (!file.Read(Alphabet.Data.get(), classes) || !file.Read(ClassFlags.Data.get(), classes)) return -1;

  // Through ReadSharedMatrix a slot may stay null when the system could not copy the weights;
  // NetworkFileShare::Load fills that gap afterwards.
  const bool weights = w1 && w2 ? file.ReadSharedMatrix(W1, *w1) && file.ReadSharedMatrix(W2, *w2)
                                : file.ReadMatrix(W1) && file.ReadMatrix(W2);
  if (!weights) return -1;

  InputCount = width * height;
  // The layer sizes are taken from the data, and IsConsistent checks later that they agree with
  // the shapes of W1, W2 and Alphabet.
  HiddenCount = W1.Cols;
  OutputCount = Alphabet.Len;
  stage_ = Stage::Loaded;
  return 0;
}

bool Lp_Divine::TakeLoaded(const Lp_Divine& loaded, const platform::SharedBytes& w1, const platform::SharedBytes& w2) {
  // The weights are mapped before any other field is copied, so a failed mapping leaves the other
  // fields as they were and the network not usable.
  stage_ = Stage::NotUsable;
  if (!W1.AllocSharedCopy(w1, loaded.W1.Cols, loaded.W1.RowCount) ||
      !W2.AllocSharedCopy(w2, loaded.W2.Cols, loaded.W2.RowCount))
    return false;
  std::copy(std::begin(loaded.NetName), std::end(loaded.NetName), std::begin(NetName));
  ScriptKind = loaded.ScriptKind;
  Width = loaded.Width;
  Height = loaded.Height;
  Alphabet.Alloc(loaded.Alphabet.Len);
  std::copy_n(loaded.Alphabet.Data.get(), loaded.Alphabet.Len, Alphabet.Data.get());
  ClassFlags.Alloc(loaded.ClassFlags.Len);
  std::copy_n(loaded.ClassFlags.Data.get(), loaded.ClassFlags.Len, ClassFlags.Data.get());
  InputCount = loaded.InputCount;
  HiddenCount = loaded.HiddenCount;
  OutputCount = loaded.OutputCount;
  stage_ = Stage::Loaded;
  return true;
}

// One network file under a share: what its first load read, once.
struct NetworkFileShare::File {
  // Once the first read has returned, the flag is done even when that read failed; the read is not
  // retried, whole stays false, and each later load reads the file on its own.
  std::once_flag read;
  Lp_Divine loaded;
  std::unique_ptr<platform::SharedBytes> w1, w2;
  bool whole = false;  // loaded, and its weights held for sharing
};

namespace {

std::mutex shareInForceMutex;
// Read and set only under shareInForceMutex. A second share built while one lives does not replace
// it.
NetworkFileShare* shareInForce = nullptr;

std::unique_ptr<platform::SharedBytes> ShareWeights(const Double_Matrix& m) {
  const std::size_t bytes = static_cast<std::size_t>(m.Cols) * static_cast<std::size_t>(m.RowCount) * sizeof(double);
  // The whole row-ordered block is copied: 136 rows by 40 columns give 43520 bytes.
  auto shared = std::make_unique<platform::SharedBytes>(m.Block(), bytes);
  if (!shared->valid()) return nullptr;
  return shared;
}

}  // namespace

NetworkFileShare::NetworkFileShare() {
  const std::lock_guard lock(shareInForceMutex);
  if (!shareInForce) shareInForce = this;
}

NetworkFileShare::~NetworkFileShare() {
  const std::lock_guard lock(shareInForceMutex);
  // Only the share in force clears the pointer, so destroying another share leaves the registered
  // one in force.
  if (shareInForce == this) shareInForce = nullptr;
}

NetworkFileShare::File& NetworkFileShare::Find(const std::string& path) {
  const std::lock_guard lock(mutex_);
  // operator[] makes an empty slot for a new path. Its File is created once and keeps its address,
  // so callers can use the reference after the lock is released.
  auto& file = files_[path];
  if (!file) file = std::make_unique<File>();
  return *file;
}

bool NetworkFileShare::Load(const std::string& path, Lp_Divine& net) {
  NetworkFileShare* share = nullptr;
  {
    const std::lock_guard lock(shareInForceMutex);
    // Only the pointer is taken under the global lock; the lookup uses the share's own mutex.
    share = shareInForce;
  }
  if (!share) return false;
  File& file = share->Find(path);
  // Every other loader of this path waits here until the first read has finished.
  std::call_once(file.read, [&file, &path] {
    if (file.loaded.LoadFile(path, &file.w1, &file.w2) != 0) return;
    // Weights that the system could not copy from the file are shared from
    // the copy read.
    if (!file.w1) file.w1 = ShareWeights(file.loaded.W1);
    if (!file.w2) file.w2 = ShareWeights(file.loaded.W2);
    file.whole = file.w1 && file.w2;
  });
  // TakeLoaded maps private copies, so one network can write its weights without affecting the
  // others.
  return file.whole && net.TakeLoaded(file.loaded, *file.w1, *file.w2);
}

bool Lp_Divine::IsConsistent() {
  // Each weight matrix has one row per input plus a bias row. A 9 x 15 grid gives 135 inputs, so
  // W1 needs 136 rows; W2 needs W1.Cols + 1 rows and one column per alphabet symbol.
  const bool consistent = std::int64_t{W1.RowCount} == std::int64_t{Width} * Height + 1 &&
                          std::int64_t{W2.RowCount} == std::int64_t{W1.Cols} + 1 && W2.Cols == Alphabet.Len;
  if (!consistent) stage_ = Stage::NotUsable;
  else if (stage_ == Stage::Loaded) stage_ = Stage::Consistent;
  return consistent;
}

bool Lp_Divine::AnalyseFlags() {
  FirstFlagged = LastFlagged = FirstUnflagged = LastUnflagged = -1;
  const std::int32_t n = ClassFlags.Len;
  for (std::int32_t i = 0; i < n; ++i) {
    // The flag of class i decides which first-index field is set; only the first hit for each is
    // kept.
    std::int32_t& first = ClassFlags.Data[i] != 0 ? FirstFlagged : FirstUnflagged;
    if (first < 0) first = i;
  }
  for (std::int32_t i = n - 1; i >= 0; --i) {
    std::int32_t& last = ClassFlags.Data[i] != 0 ? LastFlagged : LastUnflagged;
    if (last < 0) last = i;
  }

  IdxZero = IndexOf('0');
  IdxEight = IndexOf('8');
  // For any other ScriptKind, IdxO and IdxB keep the values they held.
  if (ScriptKind == 1) {
    IdxO = IndexOf('O');
    IdxB = IndexOf('B');
  } else if (ScriptKind == 2) {
    IdxO = IndexOf(static_cast<char>(0xCE));  // Cyrillic O in code page 1251
    IdxB = IndexOf(static_cast<char>(0xC2));  // Cyrillic Ve
  }

  const bool noneFlagged = FirstFlagged == -1 && LastFlagged == -1 && FirstUnflagged == 0;
  const bool allFlagged = FirstUnflagged == -1 && LastUnflagged == -1 && FirstFlagged == 0;
  const bool firstTenFlagged = FirstFlagged == 0 && LastFlagged == 9 && LastFlagged < FirstUnflagged;
  // Flags on classes 0 to 9 of 36 give FirstFlagged 0, LastFlagged 9 and FirstUnflagged 10, so
  // firstTenFlagged holds. A further flag on class 20 moves LastFlagged to 20, and the table is
  // refused. An empty table leaves all four fields at -1 and is refused too.
  const bool accepted = noneFlagged || allFlagged || firstTenFlagged;
  if (!accepted) stage_ = Stage::NotUsable;
  else if (stage_ == Stage::Consistent) stage_ = Stage::FlagsAccepted;
  return accepted;
}

void Lp_Divine::AllocWork() {
  const auto sized = [](Double_Matrix& m, std::int32_t cols, std::int32_t rows) {
    // AllocZeroed returns without freeing for a non-positive size, so the explicit Free makes sure
    // the old storage goes.
    m.Free();
    m.AllocZeroed(cols, rows);
  };
  const auto sizedVec = [](Double_Vect& v, std::int32_t n) {
    v.Free();
    v.Alloc(n);
    // Alloc leaves the values uninitialised.
    v.Zero();
  };
  sized(W1Aux, HiddenCount, InputCount + 1);
  sized(W2Aux, OutputCount, HiddenCount + 1);
  // Each layer's input vector has one slot more than its count, for the bias that Forward sets to
  // 1.
  sizedVec(InVec, InputCount + 1);
  sizedVec(HidVec, HiddenCount + 1);
  sizedVec(OutVec, OutputCount);
  // stage_ moves on only from FlagsAccepted, so AllocWork called out of order sizes the buffers
  // but never makes the network usable.
  if (stage_ == Stage::FlagsAccepted) stage_ = Stage::Usable;
}

std::int32_t Lp_Divine::Recog(const Word_Image& image, double* confidence) {
  if (!IsUsable()) return -1;
  Double_Vect input;
  input.Alloc(InputCount);
  ResultVec.Free();
  ResultVec.Alloc(OutputCount);

  Word_Image resized;
  // The resize to the network's grid is what lets Normalize's pixel count match InputCount.
  Lp_Interpol().Resize(image, Width, Height, resized);
  if (!Normalize(resized, input.Data.get())) return -1;

  Forward(input, ResultVec);
  std::int32_t index = 0;
  // The outputs are logistic values, so the confidence lies between 0 and 1; index is the first
  // occurrence of the largest output.
  const double best = ResultVec.Max(index);
  if (confidence) *confidence = best;
  return index;
}

std::int32_t Lp_Divine::RecogChar(const Word_Image& image, double* confidence, char* character) {
  const std::int32_t index = Recog(image, confidence);
  // GetChar turns the -1 failure index into 0.
  if (character) *character = GetChar(index);
  return index;
}

char Lp_Divine::GetChar(std::int32_t index) const {
  if (index < 0 || index >= Alphabet.Len) return 0;
  return Alphabet.Data[index];
}

std::int32_t Lp_Divine::IndexOf(char character) const {
  // Comparing as unsigned char lets code-page bytes above 127 match whether char is signed or not.
  const auto wanted = static_cast<unsigned char>(character);
  for (std::int32_t i = 0; i < Alphabet.Len; ++i)
    if (static_cast<unsigned char>(Alphabet.Data[i]) == wanted) return i;
  return -1;
}

void Lp_Divine::Forward(const Double_Vect& in, Double_Vect& out) {
  // The work vectors have their sizes only in a usable network.
  if (in.Len != InputCount || !IsUsable()) return;
  // InVec holds InputCount + 1 slots: the copy fills the front and leaves the last one for the
  // bias.
  in.CopyTo(InVec);
  InVec.Data[InputCount] = 1.0;  // the bias comes last
  MulTransposed(W1, InVec, HidVec);
  // Sigmoid covers all of HidVec, bias slot included, so the bias has to be set to 1 after it, not
  // before.
  Sigmoid(HidVec);
  HidVec.Data[HiddenCount] = 1.0;
  MulTransposed(W2, HidVec, OutVec);
  Sigmoid(OutVec);
  // Freeing first makes CopyTo allocate out at exactly OutputCount.
  out.Free();
  OutVec.CopyTo(out);
}

bool Lp_Divine::Normalize(const Word_Image& image, double* values) const {
  if (InputCount == 0 || std::int64_t{InputCount} != std::int64_t{image.Width} * image.Height) return false;
  const std::int16_t* pixels = image.Block();
  // Pixels are read as unsigned 16-bit values, so a negative stored value ranks above 32767.
  const auto pixel = [pixels](std::int32_t i) { return static_cast<std::uint16_t>(pixels[i]); };
  if (InputCount == 1) {
    values[0] = pixel(0);
    return true;
  }
  std::uint16_t lo = pixel(0), hi = pixel(0);
  for (std::int32_t i = 1; i < InputCount; ++i) {
    lo = std::min(lo, pixel(i));
    hi = std::max(hi, pixel(i));
  }
  // A flat image has no range to divide by and becomes all zeros.
  if (hi == lo) {
    std::fill_n(values, InputCount, 0.0);
    return true;
  }
  // lo maps to -1 and hi to +1. With lo 0 and hi 255, scale is 2/255 and offset -1, so 128 gives
  // about 0.004.
  const double scale = 2.0 / (hi - lo);
  const double offset = 1.0 - hi * scale;
  for (std::int32_t i = 0; i < InputCount; ++i) values[i] = pixel(i) * scale + offset;
  return true;
}

bool Lp_Divine::MulTransposed(const Double_Matrix& m, const Double_Vect& v, Double_Vect& out) {
  if (!m.IsValid() || !v.IsValid() || v.Len != m.RowCount) return false;
  // out is reallocated only when it is too short; a longer out keeps its extra elements.
  if (!out.IsValid() || out.Len < m.Cols) {
    out.Free();
    out.Alloc(m.Cols);
  }
  for (std::int32_t i = 0; i < m.Cols; ++i) {
    double sum = 0.0;
    // Column i holds unit i's weights with one row per input, so out[i] sums Rows[j][i] * v[j]
    // over all rows.
    for (std::int32_t j = 0; j < m.RowCount; ++j) sum += m.Rows[j][i] * v.Data[j];
    out.Data[i] = sum;
  }
  return true;
}

bool Lp_Divine::Sigmoid(Double_Vect& v) const {
  if (!v.IsValid()) return false;
  // An input of 0 gives 0.5 at any Temperature; a larger Temperature flattens the curve.
  for (std::int32_t i = 0; i < v.Len; ++i) v.Data[i] = 1.0 / (std::exp(-(v.Data[i] / Temperature)) + 1.0);
  return true;
}
