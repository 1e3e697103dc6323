// The object tests, box adjustments and count test of the layouts.
#include <algorithm>
#include <limits>

#include "recognition/Zemtar_structs_pattern.h"
#include "recognition/Zemtar_structs_symbols.h"

namespace {

// The first six selected objects of a candidate and their mean sizes.
struct Selected {
  std::int32_t index[6];
  float meanWidth, meanHeight, meanWeight;
};

bool SelectSix(const std::int32_t* selection, const SymbolBoxes& s, Selected& out) {
  if (!selection || s.n < 6) return false;
  std::int32_t found = 0;
  std::int64_t sumW = 0, sumH = 0, sumA = 0;
  for (std::int32_t i = 0; i < s.n && found < 6; ++i) {
    if (selection[i] == 0) continue;
    out.index[found++] = i;
    sumW += s.W(i);
    sumH += s.H(i);
    sumA += s.A(i);
  }
  if (found < 6) return false;
  out.meanWidth = static_cast<float>(sumW) / 6.0f;
  out.meanHeight = static_cast<float>(sumH) / 6.0f;
  out.meanWeight = static_cast<float>(sumA) / 6.0f;
  return true;
}

// Whether a symbol-like object stands in the band of the first two symbols,
// within 3.5 mean widths before the first; the search starts below `limit`.
bool ForeignObjectBeforeFirst(const SymbolBoxes& s, const Selected& sel, std::int32_t limit) {
  const std::int32_t s0 = sel.index[0], s1 = sel.index[1];
  std::int32_t start = 0;
  for (std::int32_t l = 0; l < limit; ++l) {
    if (s.L(l) > s.L(s0) - 3.5 * sel.meanWidth) {
      start = l;
      break;
    }
  }
  const std::int64_t mt = (s.T(s0) + s.T(s1)) / 2;
  const std::int64_t mb = (s.B(s0) + s.B(s1)) / 2;
  for (std::int32_t l = start; l < s0; ++l) {
    if (s.T(l) > mt - 5 && s.B(l) < mb + 5 && s.H(l) > 0.55 * sel.meanHeight && s.W(l) > 0.33 * sel.meanWidth)
      return true;
  }
  return false;
}

}  // namespace

bool Lp_PatternBlr1::CheckObjects(const std::int32_t* selection, const Lp_ObjectVect& objects) {
  if (!objects.Items) return false;
  const SymbolBoxes s(objects);
  Selected sel;
  if (!SelectSix(selection, s, sel)) return false;
  const std::int32_t s3 = sel.index[3], s4 = sel.index[4];
  if (ForeignObjectBeforeFirst(s, sel, s3)) return false;

  // Between the fourth and the fifth symbol.
  const std::int64_t mt2 = (s.T(s3) + s.T(s4)) / 2;
  const std::int64_t mb2 = (s.B(s3) + s.B(s4)) / 2;
  std::int64_t top = 1000, bottom = 0, weight = 0;
  for (std::int32_t m = s3 + 1; m < s4; ++m) {
    const bool inSpace = s.L(m) + 2 >= s.R(s3) && s.R(m) - 2 <= s.L(s4);
    const bool inBand = s.T(m) > mt2 - 3 && s.B(m) < mb2 + 3;
    if (!inSpace || !inBand) continue;
    if (s.A(m) > 10) {
      weight += s.A(m);
      top = std::min(top, s.T(m));
      bottom = std::max(bottom, s.B(m));
    }
    if (s.H(m) > 0.7 * sel.meanHeight) return false;
  }
  return !(weight > 0.75 * sel.meanWeight && bottom - top > 0.8 * sel.meanHeight);
}

bool Lp_PatternBlr3::CheckObjects(const std::int32_t* selection, const Lp_ObjectVect& objects) {
  if (!objects.Items) return false;
  const SymbolBoxes s(objects);
  Selected sel;
  if (!SelectSix(selection, s, sel)) return false;
  const std::int32_t s1 = sel.index[1], s2 = sel.index[2];
  if (ForeignObjectBeforeFirst(s, sel, s1)) return false;

  // Between the second and the third symbol.
  const std::int64_t mt2 = (s.T(s1) + s.T(s2)) / 2;
  const std::int64_t mb2 = (s.B(s1) + s.B(s2)) / 2;
  const auto heightLimit = static_cast<float>(0.2 * sel.meanHeight);
  const auto widthLimit = static_cast<float>(0.3 * sel.meanWidth);
  for (std::int32_t m = s1 + 1; m < s2; ++m) {
    if (s.L(m) + 4 >= s.R(s1) && s.R(m) - 2 <= s.L(s2) && s.T(m) > mt2 - 3 && s.B(m) < mb2 + 3 &&
        s.H(m) > heightLimit && s.W(m) > widthLimit)
      return false;
  }
  return true;
}

// Narrows the last box to the widest aspect of its same-class peers.
void Lp_PatternRus::AdjustLastSymbol(Lp_ObjectVect& symbols) {
  if (!Holds(symbols, 1)) return;
  const SymbolBoxes s(symbols);
  const std::int32_t last = s.n - 1;
  const std::int32_t c = PosClass[last];
  double best = 0.0;
  for (std::int32_t i = 0; i < last; ++i) {
    if (PosClass[i] != c || s.H(i) == 0) continue;  // a box without height has no aspect
    const double ratio = static_cast<double>(s.W(i)) / s.H(i);
    if (ratio > best) best = ratio;
  }
  if (best == 0.0) return;
  // Held to the range of a width before the conversion.
  const std::int64_t w =
      TruncateInto(static_cast<double>(s.H(last)) * best, 0, std::numeric_limits<std::int32_t>::max());
  if (w <= 0) return;
  Lp_Object& object = symbols.Items[last];
  if (object.Width > w + 2) {
    object.Right = ClampToInt32(std::int64_t{object.Left} + w);
    object.Width = static_cast<std::int32_t>(w);
  }
}

void Lp_PatternRus0::AdjustSymbolSizes(Lp_ObjectVect& symbols) {
  if (!Holds(symbols, 6)) return;
  Lp_Object* o = symbols.Items.get();
  std::int32_t w = 0;
  for (std::int32_t i = 1; i <= 5; ++i) w = std::max(w, o[i].Width);
  // The first box keeps its right edge; its new left edge lies between 0 and it.
  if (w > 0 && o[0].Width > std::int64_t{w} + 1 && std::int64_t{o[0].Right} - w > 0) {
    o[0].Left = o[0].Right - w;
    o[0].Width = w;
  }
  const std::int32_t c = PosClass[0];
  std::int32_t h = 0;
  for (std::int32_t j = 0; j <= 5; ++j)
    if (PosClass[j] == c) h = std::max(h, o[j].Height);
  if (h <= 0) return;
  // The boxes from position 6 on keep their top edge.
  for (std::int32_t k = 6; k < symbols.Count; ++k) {
    if (o[k].Height > std::int64_t{h} + 1) {
      o[k].Bottom = ClampToInt32(std::int64_t{o[k].Top} + h);
      o[k].Height = h;
    }
  }
}

bool Lp_PatternRus0::CheckCount(bool flag, const Lp_ObjectVect& symbols) {
  if (!flag || !Holds(symbols, 8)) return false;
  if (symbols.Count == 9) return true;
  const SymbolBoxes s(symbols);
  const auto a = static_cast<float>(s.R(5) - s.L(0));
  const auto b = static_cast<float>(s.R(7) - s.L(0));
  const float r = b == 0.0f ? 0.0f : a / b;
  return r > 0.73f;
}
