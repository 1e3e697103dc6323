#pragma once

#include <cstdint>

namespace vcl {

// Windows colour values 0x00BBGGRR, as the forms and flows give them. Plain
// numbers, so that logic below the windows can name a status colour.
using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clDarkGreen = 0x007100;  // red 0, green 113, blue 0

constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}

}  // namespace vcl
