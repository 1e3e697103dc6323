#include "recognition/Zemtar_structs_interpol.h"

#include <cmath>

namespace {

constexpr double kPixelLimit = 32640.0;

struct TapWeights {
  double w[4];
};

// Weights of the taps at ix - 1, ix, ix + 1, ix + 2 for the fraction t.
TapWeights Weights(double a, double t) {
  const double t2 = t * t;
  const double t3 = t2 * t;
  return {{a * (t3 - 2.0 * t2 + t), (a + 2.0) * t3 - (a + 3.0) * t2 + 1.0,
           (2.0 * a + 3.0) * t2 - (a + 2.0) * t3 - a * t, a * (t2 - t3)}};
}

std::int16_t ClampPixel(double v) {
  if (!(v >= 0.0)) return 0;  // below zero, or not a number
  if (v > kPixelLimit) return static_cast<std::int16_t>(kPixelLimit);
  return static_cast<std::int16_t>(v);
}

}  // namespace

void Lp_Interpol::Resize(const Word_Image& source, std::int32_t width, std::int32_t height,
                         Word_Image& destination) const {
  if (width <= 0 || height <= 0) return;
  // An empty source would leave the new pixels unwritten: keep the destination.
  if (!source.IsValid()) return;
  destination.Alloc(width, height);

  const std::int32_t sw = source.Width;
  const std::int32_t sh = source.Height;
  const double kx = static_cast<double>(destination.Width) / sw;
  const double ky = static_cast<double>(destination.Height) / sh;

  // One column of zeros on the left, two on the right, one row above, two below:
  // the sixteen taps never leave the padded copy.
  Word_Image padded;
  padded.Alloc(sw + 3, sh + 3);
  padded.Zero();
  padded.Blit(source, 1, 1);
  const std::int32_t pw = padded.Width;
  const std::int32_t ph = padded.Height;

  for (std::int32_t y = 0; y < destination.Height; ++y) {
    const double fy = y / ky + 1.0;
    const auto iy = static_cast<std::int32_t>(fy);
    const TapWeights wy = Weights(Alpha, fy - iy);
    for (std::int32_t x = 0; x < destination.Width; ++x) {
      const double fx = x / kx + 1.0;
      const auto ix = static_cast<std::int32_t>(fx);
      if (!(0 < ix && ix < pw - 2 && 0 < iy && iy < ph - 2)) continue;
      const TapWeights wx = Weights(Alpha, fx - ix);
      double v = 0.0;
      for (int r = 0; r < 4; ++r) {
        const std::int16_t* row = padded.Rows[iy - 1 + r] + (ix - 1);
        const double rowValue = wx.w[0] * row[0] + wx.w[1] * row[1] + wx.w[2] * row[2] + wx.w[3] * row[3];
        v += wy.w[r] * rowValue;
      }
      destination.Rows[y][x] = ClampPixel(v);
    }
  }
}
