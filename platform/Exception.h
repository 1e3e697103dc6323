#pragma once

#include <stdexcept>

#include "platform/Cp1251.h"

namespace platform {

// The class library's exception: the application shows its message (code page
// 1251) when it escapes an event handler or the start-up.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const AnsiString& message) : std::runtime_error(message) {}
  AnsiString Message() const { return what(); }
};

// Raised by TIniFile when a value cannot be written.
class EIniFileException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace platform
