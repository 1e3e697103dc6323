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

// Raised by TIniFile when a value cannot be written: the file could not be
// read (it is then never written over) or its replacement failed.
class EIniFileException : public Exception {
 public:
  EIniFileException(const AnsiString& message, int error = 0, bool unread = false)
      : Exception(message), error_(error), unread_(unread) {}
  // The errno of the failed read or write.
  int Error() const { return error_; }
  // The file exists but could not be read, so it was left as it is.
  bool Unread() const { return unread_; }

 private:
  int error_;
  bool unread_;
};

}  // namespace platform
