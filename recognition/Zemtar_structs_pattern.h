#pragma once

#include <cstdint>

#include "recognition/Zemtar_structs_divine.h"
#include "recognition/Zemtar_structs_search.h"

class Lp_Maker;

// A plate layout template: how many symbols a layout has, which positions
// hold letters and which digits, its geometry tables, and the tests that
// accept or reject a candidate row of symbol boxes. The recogniser owns its
// templates and deletes them through this base.
class Lp_Pattern {
 public:
  Lp_Pattern();
  Lp_Pattern(const Lp_Pattern&) = delete;
  Lp_Pattern& operator=(const Lp_Pattern&) = delete;
  virtual ~Lp_Pattern() = default;

  virtual void InitGeometry() = 0;
  // RecogSymbols, then CheckConfidence when that succeeded.
  virtual bool RecogPlate(Lp_Plate& plate);
  // Whether 100 x the mean symbol confidence reaches the owner's threshold.
  virtual bool CheckConfidence(const Lp_Plate& plate);
  // Classifies every symbol object of the plate with the network of its
  // position's class; false, changing nothing, for more than MaxSymbols objects.
  virtual bool RecogSymbols(Lp_Plate& plate);
  virtual void AdjustLastSymbol(Lp_ObjectVect& symbols);
  virtual void AdjustSymbolSizes(Lp_ObjectVect& symbols);
  // `selection` holds one flag per object of `objects`, nonzero for a symbol
  // of the candidate; the other objects are what lies around them.
  virtual bool CheckObjects(const std::int32_t* selection, const Lp_ObjectVect& objects);
  virtual bool CheckSpacing(const Lp_ObjectVect& symbols);
  virtual void FormatText(Lp_Plate& plate);
  virtual bool CheckCount(bool flag, const Lp_ObjectVect& symbols);

  // Three pairs of an axis ('X', 'Y', 'Z') and its enable; false at the first
  // other character, with the pairs before it applied.
  bool SetSymbolAmp(char axis0, bool on0, char axis1, bool on1, char axis2, bool on2);
  static void BubbleSort(std::int32_t* values, std::int32_t count);
  // The same for the 64-bit heights and distances of the spacing tests.
  static void BubbleSort(std::int64_t* values, std::int32_t count);

  std::int32_t GapCount = 0;
  std::int32_t MinSymbols = 0;
  std::int32_t MaxSymbols = 0;
  std::int32_t LayoutParam1 = 0;
  std::int32_t LayoutParam2 = 0;
  std::int32_t GapParams[5][8] = {};
  std::int32_t PosParams[4][9] = {};
  std::int32_t PosClass[9] = {};  // 1 letter, 0 digit
  std::int32_t PosGroup[9] = {};
  float PosLow[9] = {};
  float PosHigh[9] = {};
  std::int32_t LayoutParam3 = 0;
  std::int32_t LayoutParam4 = 0;
  Lp_Divine* DigitNet = nullptr;  // not owned
  Lp_Divine* LetterNet = nullptr;
  Lp_Divine* LetterNet2 = nullptr;
  std::int32_t Family = 0;
  std::int32_t Kind = 0;
  bool SpareFlag1 = false;
  bool SpareFlag2 = false;
  std::int32_t ClassOption = 0;
  bool AmpEnable[3] = {};  // X, Y, Z
  Lp_Maker* Owner = nullptr;
  bool SpacingCheckOn = true;
  bool AltSpacingCheck = false;
  std::int32_t SpareInt1 = 0;
  std::int32_t SpareInt2 = 0;

  // The order of the symbol-amplification axes, shared by all templates.
  static inline std::int32_t AmpOrder[3] = {0, 1, 2};

 protected:
  struct Layout;
  // Sets the tables from the class's constants, then the family's step.
  void ApplyLayout(const Layout& layout);
  // The owner's confidence threshold (0.0 without an owner).
  double Threshold() const;
  // The symbol count, when it is at least `needed` and at most MaxSymbols.
  bool Holds(const Lp_ObjectVect& symbols, std::int32_t needed) const;
  void SetNetworks(Lp_Divine* digit, Lp_Divine* letter, Lp_Divine* letter2);
};

// The mean confidence test of the layouts with a separator: with 7 or more
// symbols the separator's (index 6) confidence is left out.
bool CheckConfidenceBlr(const Lp_Plate& plate, double threshold);

// ---- families --------------------------------------------------------------

class Lp_PatternRus : public Lp_Pattern {
 public:
  Lp_PatternRus();
  void InitGeometry() override {}
  void AdjustLastSymbol(Lp_ObjectVect& symbols) override;
};

class Lp_PatternBlr : public Lp_Pattern {
 public:
  Lp_PatternBlr();
  void InitGeometry() override {}
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;  // the layout-type test
};

class Lp_PatternTram : public Lp_Pattern {
 public:
  Lp_PatternTram();
  void InitGeometry() override {}
};

class Lp_PatternEst : public Lp_Pattern {
 public:
  Lp_PatternEst();
  void InitGeometry() override {}
};

class Lp_PatternKZ : public Lp_Pattern {
 public:
  Lp_PatternKZ();
  void InitGeometry() override {}
};

// ---- layouts ---------------------------------------------------------------

// Each layout's constructor takes the digit network, the letter network and a
// second letter network, in this order.

class Lp_PatternRus0 : public Lp_PatternRus {
 public:
  Lp_PatternRus0(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  void AdjustSymbolSizes(Lp_ObjectVect& symbols) override;
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
  bool CheckCount(bool flag, const Lp_ObjectVect& symbols) override;
  bool CheckSpacingAlt(const Lp_ObjectVect& symbols);
};

class Lp_PatternRus1 : public Lp_PatternRus {
 public:
  Lp_PatternRus1(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
  bool CheckSpacingAlt(const Lp_ObjectVect& symbols);
};

class Lp_PatternRus2 : public Lp_PatternRus {
 public:
  Lp_PatternRus2(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  void AdjustLastSymbol(Lp_ObjectVect&) override {}
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
};

class Lp_PatternRus3 : public Lp_PatternRus {
 public:
  Lp_PatternRus3(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  void AdjustLastSymbol(Lp_ObjectVect&) override {}
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
  bool CheckSpacingAlt(const Lp_ObjectVect& symbols);
};

class Lp_PatternRus4 : public Lp_PatternRus {
 public:
  Lp_PatternRus4(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  void AdjustLastSymbol(Lp_ObjectVect&) override {}
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
};

class Lp_PatternRus5 : public Lp_PatternRus {
 public:
  Lp_PatternRus5(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};

class Lp_PatternRus6 : public Lp_PatternRus {
 public:
  Lp_PatternRus6(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};

class Lp_PatternBlr0 : public Lp_PatternBlr {
 public:
  Lp_PatternBlr0(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  bool CheckConfidence(const Lp_Plate& plate) override;
  void FormatText(Lp_Plate& plate) override;
};

class Lp_PatternBlr1 : public Lp_PatternBlr {
 public:
  Lp_PatternBlr1(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  bool CheckObjects(const std::int32_t* selection, const Lp_ObjectVect& objects) override;
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
};

class Lp_PatternBlr2 : public Lp_PatternBlr {
 public:
  Lp_PatternBlr2(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  bool CheckConfidence(const Lp_Plate& plate) override;
  void FormatText(Lp_Plate& plate) override;
};

class Lp_PatternBlr3 : public Lp_PatternBlr {
 public:
  Lp_PatternBlr3(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
  bool CheckObjects(const std::int32_t* selection, const Lp_ObjectVect& objects) override;
  bool CheckSpacing(const Lp_ObjectVect& symbols) override;
};

class Lp_PatternTram0 : public Lp_PatternTram {
 public:
  Lp_PatternTram0(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};

class Lp_PatternEst0 : public Lp_PatternEst {
 public:
  Lp_PatternEst0(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};

class Lp_PatternKZ0 : public Lp_PatternKZ {
 public:
  Lp_PatternKZ0(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};

class Lp_PatternKZ1 : public Lp_PatternKZ {
 public:
  Lp_PatternKZ1(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2);
  void InitGeometry() override;
};
