// A manager whose import is cut short by its own death (SIGKILL), as a crash
// or a kill by the operator ends it, for the tests of the next start:
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER question
//       killed at the conversion question
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER copy NEW_FOLDER
//       converts into NEW_FOLDER, killed once the first page of numbers is in
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER copied NEW_FOLDER
//       converts into NEW_FOLDER, killed once the import has recorded the
//       end of the copy
//   kolvar_import_child PROGRAM_FOLDER OLD_FOLDER restart NEW_FOLDER
//       converts into NEW_FOLDER, killed once the import has put my.ini back
//       to start the service again, before the new entry is listed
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
#include "platform/FileSystem.h"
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

// Dies at a step of the import's own files: once the import's record no
// longer names a folder being filled after it did (the copy is done), or once
// the copy of my.ini is gone (my.ini is back, the service is started next).
class DieAtFileStep : public platform::FileSystem {
 public:
  explicit DieAtFileStep(std::string mode) : mode_(std::move(mode)) {}
  int ReplaceFile(const std::filesystem::path& path, std::string_view contents, mode_t newMode,
                  mode_t widestMode) override {
    const int rc = FileSystem::ReplaceFile(path, contents, newMode, widestMode);
    if (mode_ == "copied" && path.native().ends_with("/DBServer/import.ini")) {
      const bool filling = contents.find("NewFolder=\r\n") == std::string_view::npos;
      if (filling) wasFilling_ = true;
      else if (wasFilling_) raise(SIGKILL);
    }
    return rc;
  }
  int Remove(const std::filesystem::path& path) override {
    const int rc = FileSystem::Remove(path);
    if (mode_ == "restart" && path.native().ends_with("/DBServer/my_copy.ini")) raise(SIGKILL);
    return rc;
  }

 private:
  std::string mode_;
  bool wasFilling_ = false;
  platform::ScopedFileSystem installed_{*this};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string mode = argv[3];
  const bool converts = mode == "copy" || mode == "copied" || mode == "restart";
  if (mode != "question" && !(converts && argc == 5)) return 2;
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
  const DieAtFileStep fileStep(mode);
  w.btnImportDBClick();
  return 3;
}
