/*
 * Appends reports to the error log beside the program and echoes every ShowDebug call to a
 * registered grid when that grid has it switched on. Two LogForm values, the channel form used by
 * ShowDebug and the private form, share one RunLog. Its mutex orders the writes, and its started
 * flag lets only the run's first successful open truncate the file. Each write opens the file,
 * adds the form's header if still owed and the line if wanted, and closes it again.
 */
#include "foundation/Zemtar_showdebug.h"

#include <cstdio>
#include <mutex>

#include "foundation/Zemtar_init.h"
#include "platform/Env.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"

namespace zemtar_log {
namespace {

LogForm& ChannelForm() {
  static LogForm form{true, true};
  return form;
}

// The file is started afresh once a run, by the first call that opens it,
// whichever form makes it: the other form's header and lines follow.
struct RunLog {
  std::mutex mutex;  // the private form takes no LogCS
  // Set by the first open that succeeds; every later open of the run appends.
  bool started = false;
};

RunLog& Run() {
  static RunLog run;
  return run;
}

DebugLogEcho*& Echo() {
  static DebugLogEcho* echo = nullptr;
  return echo;
}

// The file is written in text mode: every line feed becomes CR LF.
std::string ToCrLf(const AnsiString& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // The file is opened in binary mode, so this loop alone makes the CR LF: "a\nb" becomes
    // "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c,
                   const std::string& d, const std::string& e = {}) {
  // The first call only measures; the second writes n characters plus the terminating NUL, which
  // falls on the string's own terminator. Every conversion in `format` must be %s.
  const int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
  return out;
}

}  // namespace

AnsiString TypeText(int type) {
  switch (type) {
    case 0: return "ERROR";
    case 1: return "CALL";
    case 2: return "INFO";
    case 3: return "OK";
    default: return "----";
  }
}

AnsiString LogPath() { return platform::ProgramFile("zemtar_err.log"); }

void WriteToLogFile(LogForm& form, int chan, int type, const AnsiString& msg, bool writeLine,
                    const platform::LocalDateTime& now) {
  RunLog& run = Run();
  std::lock_guard lock(run.mutex);
  // So the private form's first call after ShowDebug has already written appends its own header
  // instead of truncating.
  const bool startFile = form.firstCall && !run.started;
  std::FILE* file = std::fopen(platform::SysPath(LogPath()).c_str(), startFile ? "wb" : "ab");
  if (!file) return;
  run.started = true;
  std::string text;
  if (form.firstCall) {
    form.firstCall = false;
    text += Cp("Zemtar log-файл\n");
    text += Cp("Создан: ") + platform::FormatDate(now) + "\n";
    text += "\n";
    if (form.withChannel) {
      text += Cp("Канал |Время         |Тип    |Описание\n");
      text += "------+--------------+-------+-------------------------------------------------\n";
    } else {
      text += Cp("Время         |Тип    |Описание\n");
      text += "--------------+-------+-------------------------------------------------\n";
    }
  }
  if (writeLine) {
    const std::string time = platform::FormatTime(now);
    const std::string ms = std::to_string(now.millisecond) + "ms";
    // Channel 3, type 0 gives "    3 |", then the time, then the milliseconds right-aligned to
    // five characters such as "  7ms", then " ERROR |" before the message.
    if (form.withChannel) text += Format("%5s |%8s %5s|%6s |%s\n", std::to_string(chan), time, ms, TypeText(type), msg);
    else text += Format("%8s %5s|%6s |%s\n", time, ms, TypeText(type), msg);
  }
  const std::string bytes = ToCrLf(text);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void WriteToLogFile(LogForm& form, int chan, int type, const AnsiString& msg, bool writeLine) {
  WriteToLogFile(form, chan, type, msg, writeLine, platform::env().Now());
}

void ResetFirstCallFlagsForTesting() {
  std::lock_guard lock(Run().mutex);
  Run().started = false;
  ChannelForm().firstCall = true;
  PrivateForm().firstCall = true;
}

LogForm& PrivateForm() {
  static LogForm form{false, true};
  return form;
}

}  // namespace zemtar_log

void SetDebugLogEcho(DebugLogEcho* echo) { zemtar_log::Echo() = echo; }

void ShowDebug(int Chan, int Type, const AnsiString& Msg) {
  using namespace zemtar_log;
  const platform::LocalDateTime now = platform::env().Now();
  std::lock_guard lock(LogCS());
  // Types other than 0 write no line, but the form's first call still opens the file and writes
  // the header.
  WriteToLogFile(ChannelForm(), Chan, Type, Msg, Type == 0, now);
  DebugLogEcho* echo = Echo();
  if (echo && echo->EchoEnabled()) {
    echo->AppendLogRow(std::to_string(Chan), Msg, TypeText(Type),
                       platform::FormatTime(now) + " " + std::to_string(now.millisecond) + Cp("мс"));
  }
}
