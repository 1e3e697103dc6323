/*
 * Swaps in dialogs that answer each box without showing it and add a probe line, but only when the
 * probe is requested. The object is a function-local static, so the pointer given to SetDialogs
 * stays valid for the whole run.
 */
#include "app/StartupBoxes.h"

#include <string>

#include "app/StartupProbe.h"
#include "platform/Cp1251.h"
#include "platform/vcl/Dialogs.h"

namespace {

// Converts to UTF-8 and writes each newline as backslash-n, so "a\nb" becomes `a\nb` and every box
// stays on one probe line.
std::string OneLine(const AnsiString& text) {
  std::string line;
  for (const char c : platform::Cp1251ToUtf8(text)) {
    if (c == '\n') line += "\\n";
    else line += c;
  }
  return line;
}

// Answers every box as its cancel would and lists it for the probe.
class AnsweringDialogs final : public vcl::Dialogs {
 public:
  vcl::MsgResult MessageBox(QWidget*, const AnsiString& text, const AnsiString& caption, vcl::MsgIcon,
                            vcl::MsgButtons buttons) override {
    AddStartupProbeLine("box " + OneLine(caption) + "\t" + OneLine(text));
    // YesNo answers No, and every other button set answers Ok.
    return buttons == vcl::MsgButtons::YesNo ? vcl::MsgResult::No : vcl::MsgResult::Ok;
  }
  bool InputQuery(QWidget*, const AnsiString& caption, const AnsiString& prompt, AnsiString&, int) override {
    AddStartupProbeLine("box " + OneLine(caption) + "\t" + OneLine(prompt));
    return false;
  }
  QString BrowseForFolder(QWidget*, const AnsiString& title, const AnsiString&) override {
    // A folder browser has no caption, so the field before the tab is empty.
    AddStartupProbeLine("box \t" + OneLine(title));
    return {};
  }
};

}  // namespace

void AnswerStartupBoxes() {
  static AnsweringDialogs answering;
  if (StartupProbeRequested()) vcl::SetDialogs(&answering);
}
