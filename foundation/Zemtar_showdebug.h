#pragma once

#include "platform/Cp1251.h"

// The error log "zemtar_err.log" beside the program.
//
// ShowDebug writes errors (Type 0) to the file under LogCS and echoes every
// call into the debug window's log grid. The file is started afresh once a
// run, at the first call of either form of the writer; each form writes its
// own header at its own first call, after what the run wrote before.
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

// One of the two forms of the log writer, with its own first-call flag (its
// header): the three-argument ShowDebug writes a channel column and only type
// 0; the main window's private form has no channel column and writes types 0
// to 3.
struct LogForm {
  bool withChannel = true;
  bool firstCall = true;
};

// "ERROR", "CALL", "INFO", "OK" for 0 to 3, "----" otherwise.
AnsiString TypeText(int type);

// Opens the log (truncated at the run's first call, appended to after it),
// writes the form's header at its first call and one report line when
// `writeLine` is set, and closes it. A log that cannot be opened loses the
// line, and the header waits for the next call.
void WriteToLogFile(LogForm& form, int chan, int type, const AnsiString& msg, bool writeLine);

// The log's path: the program folder + "/zemtar_err.log".
AnsiString LogPath();

// As at the start of a run: the next call starts the file afresh, and each
// form writes its header again (tests).
void ResetFirstCallFlagsForTesting();
LogForm& PrivateForm();

}  // namespace zemtar_log
