// Stored database folders and full paths, and the folder browser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>

#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace {

struct ProgramFolderOverride {
  explicit ProgramFolderOverride(const std::string& folder) { platform::SetProgramFolderOverride(folder); }
  ~ProgramFolderOverride() { platform::SetProgramFolderOverride(std::nullopt); }
};

}  // namespace

TEST(Paths, StoredAndFullFolders) {
  struct Case {
    std::string programFolder;  // as the file system names it (UTF-8)
    AnsiString stored, full;    // as the program holds them (code page 1251)
  };
  // Each row: MakeAbsolutePath(stored) == full, MakeRelativePath(full) == stored.
  const std::vector<Case> roundTrips = {
      {"/opt/kolvar", "", ""},
      {"/opt/kolvar", "Data/DB1", "/opt/kolvar/Data/DB1"},
      {"/opt/kolvar", "x", "/opt/kolvar/x"},
      {"/opt/kolvar", "/srv/db1", "/srv/db1"},                    // elsewhere: kept in full
      {"/opt/kolvar", "/opt/kolvar2/Data", "/opt/kolvar2/Data"},  // a sibling whose name begins alike
      {"/opt/kolvar", "/opt/Kolvar/Data", "/opt/Kolvar/Data"},    // names are case-sensitive
      {"/opt/kolvar", Cp("Базы/DB1"), "/opt/kolvar/" + Cp("Базы/DB1")},
      {"/", "data/db1", "/data/db1"},
      {"/opt/Программа", Cp("Базы/БД1"), Cp("/opt/Программа/Базы/БД1")},
      {"/opt/Программа", Cp("/opt/Программа 2/БД1"), Cp("/opt/Программа 2/БД1")},
      {"/opt/Программа", Cp("/opt/программа/БД1"), Cp("/opt/программа/БД1")},
  };
  for (const auto& c : roundTrips) {
    ProgramFolderOverride folder(c.programFolder);
    EXPECT_EQ(MakeAbsolutePath(c.stored), c.full) << c.programFolder << " + " << c.stored;
    EXPECT_EQ(MakeRelativePath(c.full), c.stored) << c.programFolder << " - " << c.full;
  }

  // Full paths that have another stored form, and stored forms that have another full path.
  const std::vector<Case> oneWay = {
      {"/opt/kolvar", "", "/opt/kolvar"},
      {"/opt/kolvar", "", "/opt/kolvar/"},
      {"/opt/kolvar", "Data", "/opt/kolvar//Data"},  // never a stored text that reads as absolute
      {"/opt/kolvar", "/opt/kolva", "/opt/kolva"},
  };
  for (const auto& c : oneWay) {
    ProgramFolderOverride folder(c.programFolder);
    EXPECT_EQ(MakeRelativePath(c.full), c.stored) << c.programFolder << " - " << c.full;
  }
  ProgramFolderOverride folder("/opt/kolvar");
  EXPECT_EQ(MakeAbsolutePath("\\Data"), "/opt/kolvar/\\Data") << "a backslash is part of a name";
}

TEST(Paths, TheProgramFolderIsHeldInCp1251) {
  ProgramFolderOverride folder("/opt/Программа/");
  EXPECT_EQ(platform::ProgramFolder(), Cp("/opt/Программа"));
  EXPECT_EQ(platform::ProgramFile("Kolvar.ini"), Cp("/opt/Программа/Kolvar.ini"));
}

TEST(BrowseForFolder, PassesTheTitleAndInitialFolderAndGivesTheChoice) {
  testing_support::ScriptedDialogs dialogs;
  QWidget owner;
  owner.setObjectName("fmMain");
  dialogs.ChooseFolder("/data/DB5");
  EXPECT_EQ(BrowseForFolder(&owner, Cp("Выберите папку"), "/opt/kolvar").path, "/data/DB5");
  const ChosenFolder cancelled = BrowseForFolder(&owner, "", "/opt/kolvar");
  EXPECT_EQ(cancelled.path, "") << "cancelled";
  EXPECT_TRUE(cancelled.nameable);
  ASSERT_EQ(dialogs.shown().size(), 2u);
  EXPECT_EQ(dialogs.shown()[0].kind, "browse");
  EXPECT_EQ(dialogs.shown()[0].owner, "fmMain");
  EXPECT_EQ(dialogs.shown()[0].text, Cp("Выберите папку"));
  EXPECT_EQ(dialogs.shown()[0].initial, "/opt/kolvar");
}

// The browser's folder becomes code page 1251 text only when the code page
// holds its whole name: "/v/中" would become "/v/?", another folder.
TEST(BrowseForFolder, AFolderWhoseNameTheCodePageCannotHoldIsNotNameable) {
  testing_support::ScriptedDialogs dialogs;
  struct Case {
    const char* utf8;
    AnsiString path;
    bool nameable;
  };
  const Case cases[] = {
      {"/v/中", "/v/?", false},
      {"/v/\xF0\x9F\x98\x80 db", "/v/? db", false},
      {"/v/Ĳ", "/v/?", false},
      {"/v/?", "/v/?", true},
      {"/v/Базы №1 «Ёлка»", Cp("/v/Базы №1 «Ёлка»"), true},
  };
  for (const Case& c : cases) {
    dialogs.ChooseUnicodeFolder(QString::fromUtf8(c.utf8));
    const ChosenFolder chosen = BrowseForFolder(nullptr, "", "/");
    EXPECT_EQ(chosen.path, c.path) << c.utf8;
    EXPECT_EQ(chosen.nameable, c.nameable) << c.utf8;
  }
}

TEST(BrowseForFolder, TheRealDialogOpensOnTheInitialFolder) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "DB1");
  QString shownDirectory;
  QTimer closer;  // answers the dialog as soon as it shows
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      shownDirectory = dialog->directory().absolutePath();
      dialog->reject();
    }
  });
  closer.start(10);
  EXPECT_EQ(BrowseForFolder(nullptr, "Title", dir.path()).path, "") << "cancelled";
  EXPECT_EQ(shownDirectory.toStdString(), dir.path());
}
