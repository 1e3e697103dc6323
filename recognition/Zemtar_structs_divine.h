#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "recognition/Zemtar_structs_containers.h"

// The character classifier: a two-layer perceptron with logistic units whose
// input size, alphabet and weights come from a ".Dlp" network file.
//
// A network becomes usable only through the whole sequence Load (0),
// IsConsistent (true), AnalyseFlags (true), AllocWork; any failure on the way,
// a reload included, leaves it not usable, and a network that is not usable
// classifies nothing.
class Lp_Divine {
 public:
  Lp_Divine() = default;
  Lp_Divine(const Lp_Divine&) = delete;
  Lp_Divine& operator=(const Lp_Divine&) = delete;
  virtual ~Lp_Divine();

  // 0 on success, -1 when the file cannot be opened or is damaged.
  std::int32_t Load(const std::string& path);
  bool IsConsistent();
  bool AnalyseFlags();
  void AllocWork();

  bool IsUsable() const { return stage_ == Stage::Usable; }

  // Class index of the symbol, or -1; the confidence is written only when a
  // class was found.
  std::int32_t Recog(const Word_Image& image, double* confidence = nullptr);
  std::int32_t RecogChar(const Word_Image& image, double* confidence, char* character);
  char GetChar(std::int32_t index) const;
  std::int32_t IndexOf(char character) const;

  void Forward(const Double_Vect& in, Double_Vect& out);
  // Scales the image's pixels into `values` (InputCount of them) so that the
  // darkest maps to -1 and the brightest to +1.
  bool Normalize(const Word_Image& image, double* values) const;
  static bool MulTransposed(const Double_Matrix& m, const Double_Vect& v, Double_Vect& out);
  bool Sigmoid(Double_Vect& v) const;

  char NetName[32] = {};
  Double_Vect InVec;
  Double_Vect HidVec;
  Double_Vect OutVec;
  Double_Matrix W1;
  Double_Matrix W2;
  Double_Matrix W1Aux;
  Double_Matrix W2Aux;
  Char_Vect Alphabet;
  Char_Vect ClassFlags;
  std::int32_t InputCount = 1;
  std::int32_t HiddenCount = 1;
  std::int32_t OutputCount = 2;
  double Temperature = 1.0;
  double Param1 = 0.5;
  double Param2 = 0.1;
  double Param3 = 0.2;
  double Param4 = 10.0;
  std::int32_t Width = 9;
  std::int32_t Height = 15;
  Double_Vect ResultVec;
  std::int32_t FirstFlagged = -1;
  std::int32_t LastFlagged = -1;
  std::int32_t FirstUnflagged = -1;
  std::int32_t LastUnflagged = -1;
  std::int32_t ScriptKind = 0;
  std::int32_t IdxZero = -1;
  std::int32_t IdxEight = -1;
  std::int32_t IdxO = -1;
  std::int32_t IdxB = -1;

 private:
  friend class NetworkFileShare;
  enum class Stage { NotUsable, Loaded, Consistent, FlagsAccepted, Usable };

  // With `w1` and `w2`, the weights are copied into memory that can be
  // shared, where the system can, and the matrices are copies of it.
  std::int32_t LoadFile(const std::string& path, std::unique_ptr<platform::SharedBytes>* w1 = nullptr,
                        std::unique_ptr<platform::SharedBytes>* w2 = nullptr);
  // The loaded fields of `loaded`, with a shared copy of its weights; false
  // when a copy cannot be made.
  bool TakeLoaded(const Lp_Divine& loaded, const platform::SharedBytes& w1, const platform::SharedBytes& w2);

  Stage stage_ = Stage::NotUsable;
};

// While an object lives, every load of one network file after the first takes
// what the first load read: the same fields, and weights that share their
// pages until a network writes to them. Sixteen recognisers load the same
// five files at every start; each file is then read once and held once. A
// file whose first load fails is loaded by each load on its own, as without
// the object, so every failure leaves the same state as before. Loads may run
// on several threads; one object is in force at a time.
class NetworkFileShare {
 public:
  NetworkFileShare();
  ~NetworkFileShare();
  NetworkFileShare(const NetworkFileShare&) = delete;
  NetworkFileShare& operator=(const NetworkFileShare&) = delete;

  // Loads `net` from the object in force; false when there is none, or when
  // the file did not load whole.
  static bool Load(const std::string& path, Lp_Divine& net);

 private:
  struct File;
  File& Find(const std::string& path);

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<File>> files_;
};
