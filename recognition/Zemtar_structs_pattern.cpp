/*
 * Implements the behaviour shared by all layouts: binding networks, reading symbols into a plate,
 * and testing the mean confidence against the owner's threshold. It also handles axis settings and
 * the family and layout constructors. RecogPlate reads each object with the letter or digit
 * network that PosClass selects, then calls CheckConfidence. Blr0 and Blr2 override that test to
 * leave out index 6, the separator whose text their FormatText sets to '-'. The other hooks
 * default to no change or acceptance.
 */
#include "recognition/Zemtar_structs_pattern.h"

#include <utility>

#include "recognition/Zemtar_structs_maker.h"

Lp_Pattern::Lp_Pattern() {
  AmpOrder[0] = 0;
  AmpOrder[1] = 1;
  AmpOrder[2] = 2;
}

void Lp_Pattern::SetNetworks(Lp_Divine* digit, Lp_Divine* letter, Lp_Divine* letter2) {
  DigitNet = digit;
  LetterNet = letter;
  LetterNet2 = letter2;
}

// A layout with no owner compares against 0.0.
double Lp_Pattern::Threshold() const { return Owner ? Owner->ConfThreshold : 0.0; }

bool Lp_Pattern::Holds(const Lp_ObjectVect& symbols, std::int32_t needed) const {
  // For example, with MaxSymbols 9, a count of 10 is refused, as is any vector without items.
  return symbols.Items && symbols.Count >= needed && symbols.Count <= MaxSymbols;
}

bool Lp_Pattern::RecogPlate(Lp_Plate& plate) {
  if (!RecogSymbols(plate)) return false;
  return CheckConfidence(plate);
}

namespace {

// Sums the first `count` confidences in index order; nullopt-like false when
// the count does not fit the plate's table.
bool SumConfidences(const Lp_Plate& plate, double& sum) {
  const std::int32_t n = plate.SymbolCount;
  // A count beyond the Conf table would read past it, so the sum is refused instead.
  if (n < 0 || n > static_cast<std::int32_t>(std::size(plate.Conf))) return false;
  sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum += plate.Conf[i];
  return true;
}

}  // namespace

bool Lp_Pattern::CheckConfidence(const Lp_Plate& plate) {
  double sum = 0.0;
  if (!SumConfidences(plate, sum)) return false;
  const std::int32_t n = plate.SymbolCount;
  // With zero symbols the mean is 0, which passes only a threshold of 0 or below.
  const double mean = n == 0 ? 0.0 : sum / n;
  return mean * 100 >= Threshold();
}

bool CheckConfidenceBlr(const Lp_Plate& plate, double threshold) {
  double sum = 0.0;
  if (!SumConfidences(plate, sum)) return false;
  std::int32_t n = plate.SymbolCount;
  // For example, eight symbols sum all confidences except Conf[6] and divide by 7.
  if (n >= 7) {
    sum -= plate.Conf[6];  // the separator
    --n;
  }
  const double mean = n == 0 ? 0.0 : sum / n;
  return mean * 100 >= threshold;
}

bool Lp_Pattern::RecogSymbols(Lp_Plate& plate) {
  // A plate without symbol objects, or with more than the layout holds, is refused unchanged.
  if (!plate.Objects) return false;
  const Lp_ObjectVect& objects = *plate.Objects;
  const std::int32_t n = objects.Items ? objects.Count : 0;
  // A vector without items counts as zero symbols, which still yields an empty plate.
  if (n < 0 || n > MaxSymbols) return false;

  plate.Family = Family;
  plate.Kind = Kind;
  for (std::int32_t i = 0; i < n; ++i) {
    const Lp_Object& object = objects.Items[i];
    // The choice is between LetterNet and DigitNet; LetterNet2 is not consulted here.
    Lp_Divine* net = PosClass[i] != 0 ? LetterNet : DigitNet;
    char character = 0;
    double confidence = 0.0;
    // A missing network leaves character 0 and confidence 0.0 for that position.
    if (net) net->RecogChar(object.Image, &confidence, &character);
    plate.Conf[i] = confidence;
    plate.Text[i] = character;
    plate.Boxes[i] = {object.Left, object.Top, object.Right, object.Bottom};
  }
  plate.ValidCount = 0;
  plate.FirstValid = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    // An invalid object keeps its confidence and box, but its text becomes '*'.
    if (objects.Items[i].Valid == 0) {
      plate.Text[i] = '*';
    } else {
      if (plate.FirstValid == -1) plate.FirstValid = i;
      ++plate.ValidCount;
    }
  }
  plate.SymbolCount = n;
  // Text needs room for n + 1 characters.
  plate.Text[n] = 0;
  return true;
}

void Lp_Pattern::AdjustLastSymbol(Lp_ObjectVect&) {}
void Lp_Pattern::AdjustSymbolSizes(Lp_ObjectVect&) {}
bool Lp_Pattern::CheckObjects(const std::int32_t*, const Lp_ObjectVect&) { return true; }
bool Lp_Pattern::CheckSpacing(const Lp_ObjectVect&) { return true; }
void Lp_Pattern::FormatText(Lp_Plate&) {}
// The base count test passes the caller's flag through unchanged.
bool Lp_Pattern::CheckCount(bool flag, const Lp_ObjectVect&) { return flag; }

bool Lp_Pattern::SetSymbolAmp(char axis0, bool on0, char axis1, bool on1, char axis2, bool on2) {
  const std::pair<char, bool> pairs[3] = {{axis0, on0}, {axis1, on1}, {axis2, on2}};
  for (int k = 0; k < 3; ++k) {
    std::int32_t index;
    // An unknown letter returns false after the earlier pairs were applied. A repeated letter
    // overwrites that axis's enable flag and repeats its index in AmpOrder.
    switch (pairs[k].first) {
      case 'X': index = 0; break;
      case 'Y': index = 1; break;
      case 'Z': index = 2; break;
      default: return false;
    }
    AmpOrder[k] = index;
    AmpEnable[index] = pairs[k].second;
  }
  return true;
}

namespace {

template <typename T>
void SortAscending(T* values, std::int32_t count) {
  // Swaps only strictly smaller neighbours, so equal values keep their order; a count of zero or
  // less leaves the array untouched.
  for (std::int32_t i = 0; i < count; ++i)
    for (std::int32_t j = 0; j + 1 < count - i; ++j)
      if (values[j + 1] < values[j]) std::swap(values[j], values[j + 1]);
}

}  // namespace

void Lp_Pattern::BubbleSort(std::int32_t* values, std::int32_t count) { SortAscending(values, count); }

void Lp_Pattern::BubbleSort(std::int64_t* values, std::int32_t count) { SortAscending(values, count); }

// ---- families --------------------------------------------------------------

Lp_PatternRus::Lp_PatternRus() {
  Family = 0;
  // Rus enables all three axes; the other families set only X and Y.
  AmpEnable[0] = AmpEnable[1] = AmpEnable[2] = true;
}

namespace {
// The families other than Rus enable the X and Y axes only.
void EnableXY(Lp_Pattern& pattern, std::int32_t family) {
  pattern.Family = family;
  pattern.AmpEnable[0] = pattern.AmpEnable[1] = true;
}
}  // namespace

Lp_PatternBlr::Lp_PatternBlr() { EnableXY(*this, 1); }
Lp_PatternTram::Lp_PatternTram() { EnableXY(*this, 2); }
Lp_PatternEst::Lp_PatternEst() { EnableXY(*this, 3); }
Lp_PatternKZ::Lp_PatternKZ() { EnableXY(*this, 4); }

// ---- layouts ---------------------------------------------------------------

#define LAYOUT_CONSTRUCTOR(Class, kind, option)                                    \
  Class::Class(Lp_Divine* digitNet, Lp_Divine* letterNet, Lp_Divine* letterNet2) { \
    SetNetworks(digitNet, letterNet, letterNet2);                                  \
    Kind = kind;                                                                   \
    ClassOption = option;                                                          \
  }

// Each constructor binds the networks and sets Kind and ClassOption. Only Rus3 and Rus4 set
// ClassOption to 1.
LAYOUT_CONSTRUCTOR(Lp_PatternRus0, 0, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternRus1, 1, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternRus2, 2, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternRus3, 3, 1)
LAYOUT_CONSTRUCTOR(Lp_PatternRus4, 4, 1)
LAYOUT_CONSTRUCTOR(Lp_PatternRus5, 5, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternRus6, 6, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternBlr0, 0, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternBlr1, 1, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternBlr2, 2, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternBlr3, 3, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternTram0, 0, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternEst0, 0, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternKZ0, 0, 0)
LAYOUT_CONSTRUCTOR(Lp_PatternKZ1, 1, 0)

#undef LAYOUT_CONSTRUCTOR

bool Lp_PatternBlr0::CheckConfidence(const Lp_Plate& plate) { return CheckConfidenceBlr(plate, Threshold()); }
// Blr0 and Blr2 exclude the separator from the mean against the same owner threshold.
bool Lp_PatternBlr2::CheckConfidence(const Lp_Plate& plate) { return CheckConfidenceBlr(plate, Threshold()); }

namespace {
void WriteSeparator(Lp_Plate& plate) {
  // Overwrites whatever character the network gave for index 6, and only on plates long enough to
  // have it.
  if (plate.SymbolCount >= 7) plate.Text[6] = '-';
}
}  // namespace

void Lp_PatternBlr0::FormatText(Lp_Plate& plate) { WriteSeparator(plate); }
void Lp_PatternBlr2::FormatText(Lp_Plate& plate) { WriteSeparator(plate); }
