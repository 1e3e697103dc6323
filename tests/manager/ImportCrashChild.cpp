// A manager whose import is cut short by its own death (SIGKILL), as a crash
// or a kill by the operator ends it, for the tests of the next start:
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER question
//       killed at the conversion question
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER copy NEW_FOLDER
//       converts into NEW_FOLDER, killed once the first page of numbers is in
// The service registry and the server ports come from the environment, as
// the test program that starts it has them. It never ends by itself: an exit
// code means the import did not reach the point of its death.
#include <signal.h>

#include <QEvent>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "manager/Umain.h"
#include "platform/ProgramFolder.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/QtText.h"
#include "tests/support/ScriptedDialogs.h"

namespace {

const AnsiString kConversionQuestion =
    Cp("Обнаружена попытка подключить базу данных,\nсозданную в Zemtar версии 1.8.8 или старее.\n\n"
       "Необходимо выполнить конвертацию БД в новый формат,\nсделать это сейчас?\n\n"
       "ВНИМАНИЕ! Операция может занять длительное время\n(в зависимости от количества записей в БД).");

// Dies at the first move of the gauge while the numbers are copied.
class DieDuringCopy : public QObject {
 public:
  explicit DieDuringCopy(TfmMain& w) : w_(w) { w.pbDBSpace->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && w_.pbDBSpace->Progress() > 0 &&
        vcl::FromQ(w_.lblDBStatus->text()) == Cp("Копирование номеров из протокола в новую БД..."))
      raise(SIGKILL);
    return false;
  }

 private:
  TfmMain& w_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[3];
  if (mode != "question" && !(mode == "copy" && argc == 5)) return 2;
  platform::SetProgramFolderOverride(std::filesystem::path(argv[1]));
  vcl::TApplication app(argc, argv);
  testing_support::ScriptedDialogs dialogs;
  dialogs.ChooseFolder(argv[2]);
  dialogs.AnswerInput("interrupted");
  if (mode == "question") {
    dialogs.OnMessage(kConversionQuestion, [] { raise(SIGKILL); });
  } else {
    dialogs.AnswerYes();
    dialogs.ChooseFolder(argv[4]);
  }
  TfmMain w;
  w.show();
  // The gauge paints, and is watched, only once the window is exposed.
  if (!QTest::qWaitForWindowExposed(&w)) return 4;
  std::unique_ptr<DieDuringCopy> killer;
  if (mode == "copy") killer = std::make_unique<DieDuringCopy>(w);
  w.btnImportDBClick();
  return 3;
}
