#pragma once

#include <QString>

#include "platform/Cp1251.h"

namespace vcl {

// Code page 1251 text becomes a QString only at the widget boundary.
inline QString ToQ(const AnsiString& text) { return QString::fromStdString(platform::Cp1251ToUtf8(text)); }
inline AnsiString FromQ(const QString& text) { return platform::Utf8ToCp1251(text.toStdString()); }

}  // namespace vcl
