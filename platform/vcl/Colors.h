#pragma once

#include <QColor>
#include <cstdint>

class QWidget;

namespace vcl {

// Windows colour values 0x00BBGGRR, as the forms and flows give them.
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

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// The font colour of a label or edit, as a status line sets it.
void SetFontColor(QWidget* widget, TColor color);
TColor FontColor(const QWidget* widget);
// The background colour of an edit or panel.
void SetBackgroundColor(QWidget* widget, TColor color);
TColor BackgroundColor(const QWidget* widget);

}  // namespace vcl
