#pragma once

#include <QColor>

#include "platform/TColor.h"

class QWidget;

namespace vcl {

inline QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// The font colour of a label or edit, as a status line sets it.
void SetFontColor(QWidget* widget, TColor color);
TColor FontColor(const QWidget* widget);
// The background colour of an edit or panel.
void SetBackgroundColor(QWidget* widget, TColor color);
TColor BackgroundColor(const QWidget* widget);

}  // namespace vcl
