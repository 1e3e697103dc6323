#pragma once

#include "platform/Cp1251.h"

// The error log "zemtar_err.log" beside the program.
//
// ShowDebug writes errors (Type 0) to the file under LogCS and echoes every
// call into the debug window's log grid. The first call of a run truncates the
// file and writes the header.
void ShowDebug(int Chan, int Type, const AnsiString& Msg);

// The grid that ShowDebug echoes into; the debug window registers itself.
class DebugLogEcho {
 public:
  virtual ~DebugLogEcho() = default;
  // Whether the echo is switched on (the window's check box).
  virtual bool EchoEnabled() const = 0;
  // Appends one row: channel, message, type text, time text.
  virtual void AppendLogRow(const AnsiString& chan, const AnsiString& msg, const AnsiString& type,
                            const AnsiString& time) = 0;
};
void SetDebugLogEcho(DebugLogEcho* echo);

namespace zemtar_log {

// One of the two forms of the log writer, with its own first-call flag: the
// three-argument ShowDebug writes a channel column and only type 0; the main
// window's private form has no channel column and writes types 0 to 3.
struct LogForm {
  bool withChannel = true;
  bool firstCall = true;
};

// "ERROR", "CALL", "INFO", "OK" for 0 to 3, "----" otherwise.
AnsiString TypeText(int type);

// Opens the log (truncating it and writing the header at the form's first
// call), writes one report line when `writeLine` is set, and closes it. A log
// that cannot be opened loses the line.
void WriteToLogFile(LogForm& form, int chan, int type, const AnsiString& msg, bool writeLine);

// The log's path: the program folder + "/zemtar_err.log".
AnsiString LogPath();

// Makes both forms truncate the file again at their next call, as at the start
// of a run (tests).
void ResetFirstCallFlagsForTesting();
LogForm& PrivateForm();

}  // namespace zemtar_log
