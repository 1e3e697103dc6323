#pragma once

#include "platform/Cp1251.h"

// What the manager says about one of its own files that it could not read or
// write: one ERROR line in the log, and the reason in Russian for a box.

// `"<file>" cannot be read (<reason>): <consequence>`.
void LogFileNotRead(const AnsiString& file, int error, const AnsiString& consequence);
// A file left as it was: `"<file>" is not written over: it cannot be read
// (<reason>)` when `unread`, else `"<file>" cannot be written (<reason>)`.
void LogFileNotWritten(const AnsiString& file, int error, bool unread);

// The reason of a failed read or write, as the operator is told it: "файл
// слишком велик", "это не обычный файл", "нет места на диске", ...
AnsiString FileErrorText(int error);
