#pragma once

#include <cstdint>

#include "recognition/Zemtar_structs_containers.h"

// Resizes a grey image by separable cubic convolution (Keys' kernel with the
// parameter Alpha; +0.5 smooths slightly instead of sharpening).
class Lp_Interpol {
 public:
  virtual ~Lp_Interpol() = default;

  // `destination` ends up width x height, sampled from `source` with no
  // half-pixel offset. A size that is not positive, or an empty source,
  // leaves the destination as it was.
  void Resize(const Word_Image& source, std::int32_t width, std::int32_t height, Word_Image& destination) const;

  double Alpha = 0.5;
};
