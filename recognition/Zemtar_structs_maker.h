#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recognition/Zemtar_structs_divine.h"
#include "recognition/Zemtar_structs_pattern.h"
#include "recognition/Zemtar_structs_search.h"

using VECT_Pattern = std::vector<std::unique_ptr<Lp_Pattern>>;  // owned, in creation order
using VECT_PLATE = std::vector<Lp_Plate*>;

struct RangeSet {
  double Low1, High1;
  std::int32_t Low2, High2;
  double Low3, High3;
};

struct CoefGroup {
  std::int32_t Tag;
  double Rows[3][6];
};

// The plate families a recogniser can enable, in their loading order.
enum PlateFamily : std::int32_t { FamilyRus = 0, FamilyBlr = 1, FamilyTram = 2, FamilyEst = 3, FamilyKZ = 4 };

// The recogniser: five character classifiers read from the network files of
// the program folder, the layout templates of the enabled families, and the
// settings of the recognition stages.
class Lp_Maker {
 public:
  Lp_Maker();
  Lp_Maker(const Lp_Maker&) = delete;
  Lp_Maker& operator=(const Lp_Maker&) = delete;
  virtual ~Lp_Maker();

  // A family outside 0..4 is ignored; takes effect at the next Setup.
  void EnableFamily(std::int32_t family, bool on);
  // Loads the networks of the enabled families from `folder` and rebuilds the
  // layouts; true only when every load succeeded.
  bool Setup(const std::string& folder);
  bool LoadDivines(const std::string& folder);
  static bool LoadDivine(const std::string& path, Lp_Divine& net);
  void RebuildPatterns();
  void ClearPatterns();
  void CreatePatterns();
  void InitPatterns();
  bool SetSymbolAmp(char axis1, bool on1, char axis2, bool on2, char axis3, bool on3);

  // The longest network file path, terminator excluded.
  static constexpr std::size_t kMaxPath = 255;

  Lp_Search Search;
  VECT_Pattern Patterns;
  VECT_PLATE Plates;
  Lp_PlateVect PlateList;
  std::int32_t OptIntsA[4] = {};
  std::int32_t OptIntB = 0;
  RangeSet RangeSets[5];
  std::int32_t OptIntC = 0;
  Word_Image WorkImage1, WorkImage2, WorkImage3, WorkImage4;
  Lp_ObjectVect Objects;
  bool OptFlagA = true;
  std::int32_t OptIntD = 1;
  std::int32_t OptIntsE[4] = {};
  std::int32_t OptIntF = 1;
  bool OptFlagB = false, OptFlagC = false, OptFlagD = false;
  std::int32_t OptIntG = 3;
  std::int32_t OptIntH = 0;
  double OptRealsA[3] = {};
  bool OptFlagE = false;
  std::int32_t OptIntI = 160;
  std::int32_t OptIntJ = 31;
  bool OptFlagF = false;
  std::int32_t OptIntsK[2] = {};
  double OptRealB = 200.0;
  double OptRealC = 1000.0;
  // 100 x a layout's mean symbol confidence must reach it; 0.0 passes every layout.
  double ConfThreshold = 0.0;
  bool FamilyEnabled[5] = {};  // indexed by PlateFamily
  char OptText[128] = {};
  bool OptFlagG = false, OptFlagH = false, OptFlagI = false;
  std::int32_t OptIntL = 0;
  std::int32_t OptIntsM[4] = {};
  double OptRealD = 0.5;
  std::int32_t OptIntN = 1;
  bool OptFlagJ = false;
  std::int32_t OptIntsO[6] = {};
  std::int32_t OptIntP = 3200;
  CoefGroup CoefGroups[3];
  std::int32_t OptIntQ = 0;
  Lp_Divine Net0LL, Net0LK, Net0DL, Net1LL, Net1DL;

 private:
  void InitCoefficients();
};
