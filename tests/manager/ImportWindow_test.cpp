// The import's steps before any server is involved: the folder checks, the
// name question, the size, the backup of my.ini, and the restore of a backup
// left by an import that never ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/Zemtar_showdebug.h"
#include "manager/Kolvar_misc.h"
#include "manager/ServiceNames.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/service/ServiceReporter.h"
#include "platform/vcl/QtText.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;

namespace {

namespace fs = std::filesystem;

// Two entries, one with a path under the program folder and one absolute; with two listed, the
// name question below offers "№3" as its default.
const char kKolvarIni[] =
    "[DataBases]\r\nCount=2\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=First\r\nPath=Data/DB1\r\nReservedSpace=256\r\n"
    "[DB2]\r\nName=Second\r\nPath=/srv/db2\r\nReservedSpace=512\r\n";

// Creating the file empty and then resizing it gives a file of exactly `size` bytes, all zero,
// without writing its contents.
void MakeFile(const std::string& path, std::uintmax_t size) {
  WriteFile(path, "");
  fs::resize_file(path, size);
}

// Each test runs against a program folder holding this two-entry Kolvar.ini and a main window
// already shown.
class ImportWindowTest : public ::testing::Test {
 protected:
  // Kolvar.ini is written before the window is created so the window starts with both entries; the
  // dialog record is cleared after show() so nothing shown at start-up counts in a test.
  ImportWindowTest() {
    WriteFile(folder / "Kolvar.ini", kKolvarIni);
    myIni = ReadFile(folder / "DBServer/my.ini");
    w = std::make_unique<TfmMain>();
    w->show();
    dialogs.Clear();
  }
  // The window goes first, then the service is deleted so the next test starts without one.
  ~ImportWindowTest() override {
    w.reset();
    DeleteServiceByName(kDBServiceName);
  }

  // What the window and the files show; an import that stops early keeps all of it.
  struct State {
    // Defaulted == compares every field, so one comparison of two snapshots catches a change in
    // any widget, either ini file, the backup's existence or the service.
    int count;
    AnsiString name, folder, size, status;
    std::string kolvarIni, myIni;
    bool copyExists;
    int serviceState;
    bool operator==(const State&) const = default;
  };
  // A snapshot reads the widgets and the files on disk at the moment of the call.
  State Now() const {
    return {w->lbDBNames->Count(),
            FromQ(w->edDBName->text()),
            FromQ(w->edDBFolder->text()),
            w->edReservSpace->Text(),
            FromQ(w->lblDBStatus->text()),
            ReadFile(folder / "Kolvar.ini"),
            ReadFile(folder / "DBServer/my.ini"),
            Exists(folder / "DBServer/my_copy.ini"),
            GetServiceState(kDBServiceName)};
  }

  // Declared first, so it is built before the window and destroyed after it.
  ProgramFolderFixture folder{true};
  ScriptedDialogs dialogs;
  std::string myIni;
  std::unique_ptr<TfmMain> w;
};

TEST_F(ImportWindowTest, CancelsAndRefusedFoldersChangeNothing) {
  const AnsiString failure = Cp("Не удалось импортировать базу данных Zemtar");
  struct Case {
    const char* what;
    bool mysql;
    long dataFileSize;  // -1: no zemtar1.dat
    bool browse;        // false: the browser is cancelled
    bool nameAsked;     // the name question comes, and is cancelled
    bool failureBox;
  };
  // A cancelled browser ends silently; a missing mysql folder, a missing zemtar1.dat and a 0-byte
  // one all end with the same failure box; a cancelled name question ends silently after it was
  // asked.
  const Case cases[] = {
      {"browser cancelled", true, 1048576, false, false, false},
      {"no mysql folder", false, 1048576, true, false, true},
      {"no zemtar1.dat", true, -1, true, false, true},
      {"data files of 0 bytes", true, 0, true, false, true},
      {"name question cancelled", true, 1048576, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir source("kolvar-import");
    if (c.mysql) fs::create_directory(source / "mysql");
    // The cast is reached only when the size is 0 or more.
    if (c.dataFileSize >= 0) MakeFile(source / "zemtar1.dat", static_cast<std::uintmax_t>(c.dataFileSize));
    if (c.browse) dialogs.ChooseFolder(source.path());
    if (c.nameAsked) dialogs.CancelInput();
    const State before = Now();
    dialogs.Clear();

    w->btnImportDBClick();

    // The snapshot was taken after the source was planted, so only the window, the program's files
    // and the service are compared.
    EXPECT_TRUE(Now() == before);
    const auto& shown = dialogs.shown();
    // Asserted so that shown[0] is never read from an empty record.
    ASSERT_GE(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "browse");
    EXPECT_EQ(shown[0].owner, "fmMain");
    EXPECT_EQ(shown[0].text, Cp("Выберите директорию c файлами БД Zemtar для импорта.\n"
                                "Версия БД должна соответствовать версии Zemtar."));
    // The browser opens in the program folder.
    EXPECT_EQ(shown[0].initial, folder.path());
    if (c.nameAsked) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[1].kind, "input");
      EXPECT_EQ(shown[1].caption, Cp("Название БД"));
      EXPECT_EQ(shown[1].text, Cp("База данных Zemtar в указанной\nдиректории была найдена.\n\n"
                                  "Введите название, под которым БД\nбудет добавлена в список:"));
      EXPECT_EQ(shown[1].initial, Cp("БД Zemtar №3"));
      EXPECT_EQ(shown[1].maxLength, 255) << "as many characters as the name field takes";
    } else if (c.failureBox) {
      ASSERT_EQ(shown.size(), 2u);
      EXPECT_EQ(shown[1].text, failure);
      EXPECT_EQ(shown[1].caption, Cp("Ошибка"));
      EXPECT_EQ(shown[1].icon, vcl::MsgIcon::Error);
      EXPECT_EQ(shown[1].owner, "fmMain");
    } else {
      EXPECT_EQ(shown.size(), 1u);
    }
  }
}

// A mysql folder and a 2 MB data file pass the folder checks, so any refusal comes from where the
// folder lies.
void PlantDatabase(const std::string& at) {
  fs::create_directories(at + "/mysql");
  MakeFile(at + "/zemtar1.dat", 2 * 1048576);
}

// A source inside another database's folder (a listed one, or any folder
// holding a database), or one holding a listed database's folder, is refused
// with its box before the name is asked, and nothing changes.
TEST_F(ImportWindowTest, ASourceInsideAnotherDatabaseOrHoldingAListedOneIsRefused) {
  TempDir unlisted("kolvar-unlisted");
  PlantDatabase(unlisted.path());
  struct Case {
    std::string chosen;
    const char* why;
  };
  // One folder inside listed DB1's folder, one inside an unlisted database, and one, "Data", that
  // holds DB1's folder.
  const Case cases[] = {
      {folder / "Data/DB1/old", "Она находится внутри папки другой базы данных."},
      {unlisted / "nested", "Она находится внутри папки другой базы данных."},
      {folder / "Data", "В ней находится папка другой базы данных из списка."},
  };
  // Every chosen folder is made a database of its own first, so none is refused for lacking one.
  for (const Case& c : cases) PlantDatabase(c.chosen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    dialogs.Clear();
    dialogs.ChooseFolder(c.chosen);
    dialogs.AnswerInput("never asked");
    const State before = Now();

    w->btnImportDBClick();

    EXPECT_TRUE(Now() == before);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The box quotes the chosen path as given and names the reason between fixed lines.
    EXPECT_EQ(dialogs.messages()[0].text, Cp("Эту папку нельзя использовать для базы данных:\n\"") + c.chosen +
                                              "\"\n\n" + Cp(c.why) + Cp("\n\nУкажите другую папку."));
    EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(dialogs.shown().size(), 2u) << "the browser and the box, no name question";
  }
}

TEST_F(ImportWindowTest, AFailedBackupOfMyIniStopsTheImportBeforeAnyChange) {
  // 2 MB, then 1 MB less a byte, then a file after a gap: 2 MB, rounded down.
  const std::string source = folder / "Data/Old";
  fs::create_directories(source + "/mysql");
  MakeFile(source + "/zemtar1.dat", 2 * 1048576);
  // 2 097 152 + 1 048 575 = 3 145 727 bytes, which is 2 whole MB; the reserved space field below
  // shows "2".
  MakeFile(source + "/zemtar2.dat", 1048576 - 1);
  // No zemtar3.dat comes before it, so its 5 MB are not counted; counted, the size would have been
  // 7.
  MakeFile(source + "/zemtar4.dat", 5 * 1048576);
  fs::create_directory(folder / "DBServer/my_copy.ini");  // the copy cannot be written
  dialogs.ChooseFolder(source);
  // The name is answered so the import goes on to the backup of my.ini.
  dialogs.AnswerInput(Cp("Старая БД"));

  w->btnImportDBClick();

  const auto messages = dialogs.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, Cp("Не удалось импортировать базу данных Zemtar"));
  EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni);
  // The backup fails while the service is still stopped, as the fixture left it.
  EXPECT_EQ(GetServiceState(kDBServiceName), platform::service::kStopped) << "the service was not touched";
  EXPECT_EQ(w->lbDBNames->Count(), 2);
  // What the import showed before it stopped.
  EXPECT_EQ(FromQ(w->edDBName->text()), Cp("Старая БД"));
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "Data/Old");
  EXPECT_EQ(w->edReservSpace->Text(), "2");
  // The status line still reads as the check of the source, in navy: the import stopped right
  // after showing it.
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Проверка импортируемой базы данных..."));
  EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clNavy);
  EXPECT_EQ(FromQ(w->lblDBRecCount->text()), "---");
  EXPECT_EQ(w->pbDBSpace->Progress(), 0);
}

// my.ini, and a backup of it left behind, that cannot be read: every
// operation that would write one fails visibly, says why in the log, and
// leaves the file byte for byte.
TEST_F(ImportWindowTest, AMyIniOrBackupThatCannotBeReadIsNeverWrittenOver) {
  const std::string source = folder / "Data/Old";
  fs::create_directories(source + "/mysql");
  MakeFile(source + "/zemtar1.dat", 1048576);
  // Gives listed DB1 a mysql folder before it is activated in the my.ini cases.
  fs::create_directories(folder / "Data/DB1/mysql");
  WriteFile(folder / "DBServer/my_copy.ini", "[mysqld]\r\nport=3307\r\n");  // left by an import long ago
  // Eight runs: each of two files with each of four read errors.
  for (const std::string file : {"DBServer/my.ini", "DBServer/my_copy.ini"}) {
    for (const int error : {EFBIG, EINVAL, EACCES, EIO}) {
      SCOPED_TRACE(file + ", errno " + std::to_string(error));
      const std::string path = folder / file;
      const std::string bytes = ReadFile(path);
      const State before = Now();
      zemtar_log::ResetFirstCallFlagsForTesting();
      // Each operation that tries to write the file is expected to leave exactly one log line
      // naming the path.
      int replaced = 0, operations = 0;
      {
        FaultyFileSystem faults;
        // Only reads of this one file fail, with the chosen errno.
        faults.Fail(FileOp::Read, "/" + file, error);
        dialogs.Clear();
        dialogs.ChooseFolder(source);
        dialogs.AnswerInput(Cp("Старая БД"));
        w->btnImportDBClick();
        ++operations;
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, Cp("Не удалось импортировать базу данных Zemtar"));
        // Activating an entry also writes my.ini, so for my.ini the activation is a second
        // operation that must fail.
        if (file == "DBServer/my.ini") {
          w->lbDBNames->SetItemIndex(0);
          w->lbDBNamesClick();
          w->btnActivateClick();
          ++operations;
          EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Ошибка при активизации базы данных \"First\""));
          // The failed activation starts no timer.
          EXPECT_FALSE(w->KolvarTimer->isActive());
        }
        // Read inside the block, while the fault object still exists.
        replaced = faults.Successes(FileOp::Replace, "/" + file);
      }
      EXPECT_EQ(replaced, 0);
      EXPECT_TRUE(ReadFile(path) == bytes);
      // Only these fields are compared, since the import's early steps may change what the window
      // shows.
      EXPECT_EQ(Now().kolvarIni, before.kolvarIni);
      EXPECT_EQ(Now().count, before.count);
      EXPECT_EQ(Now().serviceState, before.serviceState);
      const std::string log = ReadFile(folder / "zemtar_err.log");
      int lines = 0;
      // Counts each occurrence of the quoted path followed by a space; moving past each hit keeps
      // one match from being counted twice.
      for (std::size_t at = 0; (at = log.find("\"" + path + "\" ", at)) != std::string::npos; ++at) ++lines;
      EXPECT_EQ(lines, operations) << log;
      // The log gives the reason as the error's standard text.
      EXPECT_NE(log.find(std::strerror(error)), std::string::npos) << log;
    }
  }
}

TEST_F(ImportWindowTest, ABackupLeftByAnInterruptedImportIsRestoredAtStart) {
  // The window is destroyed so that a newly created one meets the backup left behind.
  w.reset();
  // my.ini of a database activated before: it holds every key the manager writes.
  WriteMyIni(folder / "Data/DB1", 128, 3307);
  myIni = ReadFile(folder / "DBServer/my.ini");
  WriteFile(folder / "DBServer/my_copy.ini", myIni);
  // my.ini is left as a conversion would have changed it, with only a port line.
  WriteFile(folder / "DBServer/my.ini", "[mysqld]\r\nport=3308\r\n");
  w = std::make_unique<TfmMain>();
  // Creating the window alone, without show(), puts the backup back as my.ini and removes the
  // copy.
  EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni);
  EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
}

}  // namespace
