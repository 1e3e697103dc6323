// The manager with a units' start-up that fails at the unit named by the
// environment variable KOLVAR_TEST_FAILING_UNIT. It prints each unit's step
// as it runs ("+unit", "-unit") and each message box ("box <caption>|<text>"),
// which it answers OK.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/Program.h"
#include "app/UnitsStartup.h"
#include "platform/vcl/Dialogs.h"

namespace {

class PrintedDialogs : public vcl::Dialogs {
 public:
  vcl::MsgResult MessageBox(QWidget*, const AnsiString& text, const AnsiString& caption, vcl::MsgIcon icon,
                            vcl::MsgButtons) override {
    std::printf("box %d %s|%s\n", static_cast<int>(icon), caption.c_str(), text.c_str());
    std::fflush(stdout);
    return vcl::MsgResult::Ok;
  }
  bool InputQuery(QWidget*, const AnsiString&, const AnsiString&, AnsiString&, int) override { return false; }
  QString BrowseForFolder(QWidget*, const AnsiString&, const AnsiString&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
  const char* failing = std::getenv("KOLVAR_TEST_FAILING_UNIT");
  const std::string unitToFail = failing ? failing : "";
  PrintedDialogs dialogs;
  vcl::SetDialogs(&dialogs);
  SetUnitsObserver([unitToFail](const char* unit, bool starting) {
    std::printf("%c%s\n", starting ? '+' : '-', unit);
    std::fflush(stdout);
    if (starting && unit == unitToFail) throw std::runtime_error("the start-up of " + unitToFail + " failed");
  });
  return ProgramMain(argc, argv);
}
