// Creating and removing entries in the main window, and the refusals of the
// activation and of the folder preparation; no server runs here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/Zemtar_showdebug.h"
#include "manager/KolvarIni.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/vcl/QtText.h"
#include "tests/manager/ListChanges.h"
#include "tests/support/BindMount.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using namespace testing_support;
using vcl::FromQ;

namespace {

// The real environment with a chosen amount of free disk space.
class FreeSpaceEnv : public platform::Env {
 public:
  std::optional<std::uint64_t> FreeBytes(const std::string&) override { return freeBytes; }
  std::optional<std::uint64_t> freeBytes = 100ull << 30;
};

class CreateRemoveTest : public ::testing::Test {
 protected:
  std::unique_ptr<TfmMain> Open(const std::string& kolvarIni = {}) {
    if (!kolvarIni.empty()) WriteFile(folder / "Kolvar.ini", kolvarIni);
    auto w = std::make_unique<TfmMain>();
    w->show();
    dialogs.Clear();
    return w;
  }

  // Enters a new database with the folder chosen in the browser and presses OK.
  void Create(TfmMain& w, const std::string& chosen, const char* size = "1024") {
    dialogs.ChooseFolder(chosen);
    w.btnCreateDBClick();
    w.btnDBFolderClick();
    w.edReservSpace->SetText(size);
    w.btnCreateDBApplyClick();
  }

  // Enters a new database and chooses its folder in the browser, the boxes before forgotten.
  void Choose(TfmMain& w, const std::string& chosen) {
    dialogs.Clear();
    dialogs.ChooseFolder(chosen);
    w.btnCreateDBClick();
    w.btnDBFolderClick();
  }

  // Enters the folder in its field and presses OK, the boxes before forgotten.
  void EnterAndApply(TfmMain& w, const AnsiString& entered) {
    dialogs.Clear();
    w.edDBFolder->setText(vcl::ToQ(entered));
    w.btnCreateDBApplyClick();
  }

  AnsiString LastMessage() const {
    const auto m = dialogs.messages();
    return m.empty() ? AnsiString() : m.back().text;
  }

  ProgramFolderFixture folder{true};
  ScriptedDialogs dialogs;
  FreeSpaceEnv env;
  platform::ScopedEnv scopedEnv{env};
};

TEST_F(CreateRemoveTest, EnteringAndCancellingChangeNothing) {
  auto w = Open();
  TempDir data("kolvar-db");
  w->btnCreateDBClick();
  EXPECT_EQ(FromQ(w->gbDBParams->title()), Cp("Создание новой БД"));
  EXPECT_EQ(FromQ(w->edDBName->text()), Cp("БД Zemtar №1"));
  EXPECT_EQ(w->edDBName->maxLength(), 255);
  EXPECT_FALSE(w->edDBName->isReadOnly());
  EXPECT_FALSE(w->edReservSpace->ReadOnly());
  EXPECT_TRUE(w->edDBFolder->isReadOnly());
  EXPECT_TRUE(w->btnDBFolder->isEnabled());
  EXPECT_TRUE(w->btnCreateDBApply->isVisible());
  EXPECT_TRUE(w->btnCreateDB->isChecked());
  EXPECT_EQ(w->edReservSpace->Text(), "1024");

  dialogs.ChooseFolder(data.path());
  w->btnDBFolderClick();
  EXPECT_EQ(FromQ(w->edDBFolder->text()), data.path());
  ASSERT_EQ(dialogs.shown().back().kind, "browse");
  EXPECT_EQ(dialogs.shown().back().initial, folder.path());
  EXPECT_EQ(dialogs.shown().back().owner, "fmMain");

  w->btnCreateDBCancel->click();
  EXPECT_EQ(FromQ(w->gbDBParams->title()), Cp("Параметры выбранной БД"));
  EXPECT_FALSE(w->btnCreateDBApply->isVisible());
  EXPECT_FALSE(w->btnCreateDB->isChecked());
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

TEST_F(CreateRemoveTest, AFolderInsideTheProgramFolderIsStoredRelative) {
  auto w = Open();
  std::filesystem::create_directories(folder / "Data/DB5");
  dialogs.AnswerNo();  // do not activate
  Create(*w, folder / "Data/DB5", "128");
  ASSERT_EQ(w->lbDBNames->Count(), 1);
  EXPECT_EQ(platform::TIniFile(kolvar_ini::Path()).ReadString("DB1", "Path", ""), "Data/DB5");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Data/DB5/zemtardb"));
  // Every file of the template tables is copied.
  std::size_t templateFiles = 0, copied = 0;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(folder / "DBServer/share/mysql"))
    ++templateFiles;
  for ([[maybe_unused]] const auto& f : std::filesystem::directory_iterator(folder / "Data/DB5/mysql")) ++copied;
  EXPECT_GT(templateFiles, 0u);
  EXPECT_EQ(copied, templateFiles);
  EXPECT_EQ(LastMessage(), Cp("База данных успешно создана и добавлена в список\nиспользуемых баз данных.\n\n"
                              "Активизировать ли её для текущего использования?"));
  EXPECT_EQ(dialogs.messages().back().caption, Cp("Подтверждение"));
  EXPECT_FALSE(w->KolvarTimer->isActive());
  EXPECT_EQ(FromQ(w->gbDBParams->title()), Cp("Параметры выбранной БД"));
}

TEST_F(CreateRemoveTest, RefusedFoldersKeepTheEnteringState) {
  TempDir data("kolvar-db");
  const std::string path = data.path();
  const AnsiString elsewhere = Cp("\n\nУкажите другое место для создания базы данных.");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string chosen;
    AnsiString message;
  };
  const std::vector<Case> cases = {
      {"no folder", [] {}, "", Cp("Не указана папка для файлов базы данных")},
      {"mysql in other letter case", [&] { std::filesystem::create_directory(path + "/MySQL"); }, path,
       Cp("Уже имеется БД Zemtar по указанному пути:\n\"") + path + "\"." + elsewhere},
      {"zemtardb in lower case",
       [&] {
         std::filesystem::remove_all(path + "/MySQL");
         std::filesystem::create_directory(path + "/zemtardb");
       },
       path, Cp("Уже имеется БД Zemtar по указанному пути:\n\"") + path + "\"." + elsewhere},
      {"first data file",
       [&] {
         std::filesystem::remove_all(path + "/zemtardb");
         WriteFile(path + "/ZEMTAR1.DAT", "x");
       },
       path, Cp("Уже имеется БД Zemtar по указанному пути:\n\"") + path + "\"." + elsewhere},
      {"missing folder", [] {}, path + "/none", Cp("Указанная папка не существует:\n\"") + path + "/none\""},
      {"no space",
       [&] {
         std::filesystem::remove(path + "/ZEMTAR1.DAT");
         env.freeBytes = 1024ull * 1048576;  // exactly the size is not enough
       },
       path, Cp("Нет свободного места для выделения 1024 мб по указанному пути:\n\"") + path + "\"." + elsewhere},
  };
  auto w = Open();
  for (const auto& c : cases) {
    c.arrange();
    dialogs.Clear();
    Create(*w, c.chosen);
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.what;
    EXPECT_EQ(LastMessage(), c.message) << c.what;
    EXPECT_EQ(dialogs.messages().back().caption, Cp("Ошибка")) << c.what;
    EXPECT_EQ(dialogs.messages().back().icon, vcl::MsgIcon::Error) << c.what;
    EXPECT_TRUE(w->btnCreateDBApply->isVisible()) << c.what;
    EXPECT_EQ(w->lbDBNames->Count(), 0) << c.what;
  }
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
  EXPECT_FALSE(Exists(path + "/mysql"));
}

TEST_F(CreateRemoveTest, AFailedPreparationRemovesWhatItMadeAndAddsNothing) {
  auto w = Open();
  TempDir data("kolvar-db");
  std::filesystem::remove_all(folder / "DBServer/share/mysql");  // no template to copy
  Create(*w, data.path());
  EXPECT_EQ(LastMessage(), Cp("Не удалось подготовить папку для базы данных:\n\"") + data.path() + "\"");
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(data.path()));
}

// Every path below `root` (links not followed), for a before-and-after look.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A folder chosen for a new database and why it is refused.
struct FolderCase {
  std::string chosen;
  const char* why;  // nullptr: accepted
};

AnsiString ProgramFolderRefusal(const std::string& chosen, const char* why) {
  return Cp("Эту папку нельзя использовать для базы данных:\n\"") + chosen + "\"\n\n" + Cp(why) +
         Cp("\n\nУкажите другую папку.");
}

// The program folder, a folder above it, and its server's folder with what
// lies inside: however the operator names them, they are refused when chosen
// and when applied, with one box each, and nothing is written anywhere. Other
// folders of the program folder stay usable.
TEST_F(CreateRemoveTest, FoldersOfTheProgramItselfAreRefused) {
  namespace fs = std::filesystem;
  TempDir links("kolvar-links");
  fs::create_directories(folder / "Data/DBServer");
  fs::create_directories(folder / "DBServer/new");
  fs::create_directory_symlink(folder.path(), links / "program");
  fs::create_directory_symlink(folder / "DBServer/new", links / "server-new");
  const char* const kProgram = "Это папка программы.";
  const char* const kHolds = "В ней находится папка программы.";
  const char* const kServer = "Это папка сервера БД программы (DBServer) или папка внутри неё.";
  const std::vector<FolderCase> cases = {
      {folder.path(), kProgram},
      {folder / ".", kProgram},
      {folder / "Data/..", kProgram},
      {links / "program", kProgram},
      {fs::path(folder.path()).parent_path(), kHolds},
      {"/", kHolds},
      {folder / "DBServer", kServer},
      {folder / "DBServer/bin", kServer},
      {folder / "DBServer/new", kServer},
      {folder / "Data/../DBServer/new", kServer},
      {links / "program/DBServer", kServer},
      {links / "server-new", kServer},
      {folder / "Data/DBServer", nullptr},
  };
  auto w = Open();
  const std::vector<std::string> programBefore = Tree(folder.path());
  for (const FolderCase& c : cases) {
    const bool hadMysql = Exists(c.chosen + "/mysql");
    // Chosen in the browser.
    Choose(*w, c.chosen);
    if (!c.why) {
      EXPECT_TRUE(dialogs.messages().empty()) << c.chosen;
      EXPECT_EQ(FromQ(w->edDBFolder->text()), "Data/DBServer");
      continue;
    }
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    const auto box = dialogs.messages()[0];
    EXPECT_EQ(box.text, ProgramFolderRefusal(c.chosen, c.why)) << c.chosen;
    EXPECT_EQ(box.caption, Cp("Ошибка"));
    EXPECT_EQ(box.icon, vcl::MsgIcon::Error);
    EXPECT_EQ(box.owner, "fmMain");
    EXPECT_EQ(FromQ(w->edDBFolder->text()), "") << c.chosen;
    // Entered otherwise (as stored, relative inside the program folder): refused at OK.
    const AnsiString stored = MakeRelativePath(c.chosen);
    if (stored.empty()) continue;  // the program folder itself stores as no folder at all
    EnterAndApply(*w, stored);
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    EXPECT_EQ(LastMessage(), ProgramFolderRefusal(MakeAbsolutePath(stored), c.why)) << c.chosen;
    EXPECT_TRUE(w->btnCreateDBApply->isVisible()) << c.chosen << ": still entering";
    EXPECT_EQ(Exists(c.chosen + "/mysql"), hadMysql) << c.chosen;
    EXPECT_FALSE(Exists(c.chosen + "/zemtardb")) << c.chosen;
  }
  EXPECT_EQ(Tree(folder.path()), programBefore) << "nothing written in the program folder";
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));

  // The folder of the same name elsewhere in the program folder is an ordinary one.
  dialogs.Clear();
  dialogs.AnswerNo();
  w->btnCreateDBApplyClick();
  ASSERT_EQ(w->lbDBNames->Count(), 1) << LastMessage();
  EXPECT_EQ(platform::TIniFile(kolvar_ini::Path()).ReadString("DB1", "Path", ""), "Data/DBServer");
  EXPECT_TRUE(std::filesystem::is_directory(folder / "Data/DBServer/zemtardb"));
}

// Another database's folder is given to the server account, which could
// then put a link in place of a database folder inside it: a folder in a
// listed database's folder or in any folder holding a database, and one that
// holds a listed database's folder, are refused however they are named;
// beside them, and below a folder with only system tables, a folder is used.
TEST_F(CreateRemoveTest, AFolderInsideAnotherDatabaseOrHoldingAListedOneIsRefused) {
  namespace fs = std::filesystem;
  TempDir top("kolvar-nesting");
  const std::string listed = top / "listed/db";
  for (const std::string& f :
       {listed + "/inner/deeper", top / "unlisted/inner", top / "beside", top / "tables-only/inner"})
    fs::create_directories(f);
  fs::create_directories(top / "unlisted/mysql");
  WriteFile(top / "unlisted/zemtar1.dat", "");
  fs::create_directories(top / "tables-only/mysql");
  fs::create_directory_symlink(listed, top / "link-to-listed");
  const char* const kInside = "Она находится внутри папки другой базы данных.";
  const char* const kHolds = "В ней находится папка другой базы данных из списка.";
  const std::vector<FolderCase> cases = {
      {listed + "/inner", kInside},
      {listed + "/inner/deeper", kInside},
      {top / "link-to-listed/inner", kInside},
      {listed + "/inner/new", kInside},  // not there yet
      {top / "unlisted/inner", kInside},
      {top / "listed", kHolds},
      {top.path(), kHolds},
      {top / "beside", nullptr},
      {top / "tables-only/inner", nullptr},
  };
  auto w = Open("[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=Listed\r\nPath=" + listed +
                "\r\nReservedSpace=256\r\n");
  const std::string kolvarIni = ReadFile(folder / "Kolvar.ini");
  for (const FolderCase& c : cases) {
    Choose(*w, c.chosen);
    if (!c.why) {
      EXPECT_TRUE(dialogs.messages().empty()) << c.chosen;
      EXPECT_EQ(FromQ(w->edDBFolder->text()), c.chosen);
      continue;
    }
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    EXPECT_EQ(LastMessage(), ProgramFolderRefusal(c.chosen, c.why)) << c.chosen;
    EXPECT_EQ(dialogs.messages()[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(FromQ(w->edDBFolder->text()), "") << c.chosen;
    // Entered otherwise: refused at OK, nothing written.
    EnterAndApply(*w, c.chosen);
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    EXPECT_EQ(LastMessage(), ProgramFolderRefusal(c.chosen, c.why)) << c.chosen;
    EXPECT_TRUE(w->btnCreateDBApply->isVisible()) << c.chosen << ": still entering";
    EXPECT_FALSE(Exists(c.chosen + "/zemtardb")) << c.chosen;
  }
  EXPECT_EQ(w->lbDBNames->Count(), 1);
  EXPECT_EQ(ReadFile(folder / "Kolvar.ini"), kolvarIni);
  EXPECT_FALSE(Exists(top / "listed/mysql"));
}

// Second names of the program folder and of folders inside DBServer (bind
// mounts): a creation there is refused as in the folders they show, and
// nothing reaches DBServer. A folder of the program folder's own stays usable
// through them.
TEST_F(CreateRemoveTest, BindMountsOfTheProgramFolderAreRefusedAsTheFoldersTheyShow) {
  const BindMount program(folder.path());
  const BindMount share(folder / "DBServer/share");
  for (const BindMount* mount : {&program, &share}) ASSERT_TRUE(mount->mounted()) << mount->error();
  std::filesystem::create_directories(folder / "Data/DB7");
  const char* const kServer = "Это папка сервера БД программы (DBServer) или папка внутри неё.";
  const std::vector<FolderCase> cases = {
      {program / "DBServer/bin", kServer}, {program / "DBServer/new", kServer},  // not there yet
      {program / "DBServer", kServer},     {share.path(), kServer},
      {share / "mysql", kServer},          {program.path(), "Это папка программы."},
      {program / "Data/DB7", nullptr},
  };
  auto w = Open();
  const std::vector<std::string> serverBefore = Tree(folder / "DBServer");
  for (const FolderCase& c : cases) {
    Choose(*w, c.chosen);
    if (!c.why) {
      EXPECT_TRUE(dialogs.messages().empty()) << c.chosen;
      continue;
    }
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    EXPECT_EQ(LastMessage(), ProgramFolderRefusal(c.chosen, c.why)) << c.chosen;
    EnterAndApply(*w, c.chosen);
    ASSERT_EQ(dialogs.messages().size(), 1u) << c.chosen;
    EXPECT_EQ(LastMessage(), ProgramFolderRefusal(c.chosen, c.why)) << c.chosen;
  }
  EXPECT_EQ(Tree(folder / "DBServer"), serverBefore) << "nothing written into DBServer";
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
}

AnsiString Refusal(const std::string& folder) {
  return Cp("Путь к папке содержит недопустимые символы (кавычки, обратную косую черту или управляющие "
            "символы):\n\"") +
         folder + "\"";
}

// Folder names that my.ini cannot hold.
const std::vector<std::string> kUnusableNames = {"quote\"d", "back\\slash", "line\nfeed"};

TEST_F(CreateRemoveTest, AFolderMyIniCannotNameIsRefusedAndNothingIsWritten) {
  auto w = Open();
  TempDir parent("kolvar-names");
  for (const std::string& name : kUnusableNames) {
    const std::string path = parent / name;
    std::filesystem::create_directory(path);
    // Chosen in the browser: refused at once, the field stays empty.
    Choose(*w, path);
    ASSERT_EQ(dialogs.messages().size(), 1u) << name;
    EXPECT_EQ(LastMessage(), Refusal(path)) << name;
    EXPECT_EQ(dialogs.messages().back().caption, Cp("Ошибка"));
    EXPECT_EQ(FromQ(w->edDBFolder->text()), "") << name;
    // Entered otherwise: refused when applied.
    EnterAndApply(*w, path);
    EXPECT_EQ(LastMessage(), Refusal(path)) << name;
    EXPECT_TRUE(w->btnCreateDBApply->isVisible());
    EXPECT_TRUE(std::filesystem::is_empty(path)) << name;
  }
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
}

// The program holds folders in code page 1251: a folder whose name the code
// page cannot hold is refused as it is chosen, never taken for the folder
// "?" that its name would become.
TEST_F(CreateRemoveTest, AFolderWhoseNameCodePage1251CannotHoldIsRefused) {
  auto w = Open();
  TempDir parent("kolvar-names");
  const std::string chosen = parent / "中", lookalike = parent / "?";
  std::filesystem::create_directory(chosen);
  std::filesystem::create_directory(lookalike);
  dialogs.ChooseUnicodeFolder(QString::fromStdString(chosen));
  w->btnCreateDBClick();
  w->btnDBFolderClick();
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(LastMessage(), Cp("В имени выбранной папки есть символы, которых нет в кодировке Windows-1251:\n\"") +
                               lookalike +
                               Cp("\"\n(они показаны знаком \"?\"). Программа не может работать с такой папкой.\n\n"
                                  "Укажите другую папку или переименуйте эту."));
  EXPECT_EQ(dialogs.messages().back().caption, Cp("Ошибка"));
  EXPECT_EQ(FromQ(w->edDBFolder->text()), "") << "the field stays empty";
  w->btnCreateDBApplyClick();
  EXPECT_EQ(LastMessage(), Cp("Не указана папка для файлов базы данных"));
  EXPECT_TRUE(w->btnCreateDBApply->isVisible());
  EXPECT_TRUE(std::filesystem::is_empty(chosen));
  EXPECT_TRUE(std::filesystem::is_empty(lookalike)) << "the folder \"?\" is not used";
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(Exists(folder / "Kolvar.ini"));
}

// A name or a folder that begins or ends with a quote or a blank is stored
// in double quotes, which the readers of the list strip: the next start shows
// the entry as it was entered, naming the same folder.
TEST_F(CreateRemoveTest, QuotesAndBlanksAtTheEndsOfANameOrFolderSurviveARestart) {
  const std::vector<std::string> names = {"'q'", " q "};  // each a name and a folder in the program folder
  auto w = Open();
  for (const std::string& name : names) {
    std::filesystem::create_directory(folder / name);
    dialogs.ChooseFolder(folder / name);
    dialogs.AnswerNo();  // do not activate
    w->btnCreateDBClick();
    w->edDBName->setText(vcl::ToQ(name));
    w->btnDBFolderClick();
    w->edReservSpace->SetText("128");
    w->btnCreateDBApplyClick();
  }
  ASSERT_EQ(w->lbDBNames->Count(), 2) << LastMessage();
  const std::string list = ReadFile(kolvar_ini::Path());
  EXPECT_NE(list.find("[DB1]\r\nName=\"'q'\"\r\nPath=\"'q'\"\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("[DB2]\r\nName=\" q \"\r\nPath=\" q \"\r\n"), std::string::npos) << list;

  w.reset();
  w = Open();
  ASSERT_EQ(w->lbDBNames->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    w->lbDBNames->SetItemIndex(i);
    w->lbDBNamesClick();
    EXPECT_EQ(w->lbDBNames->Item(i), names[i]);
    EXPECT_EQ(FromQ(w->edDBName->text()), names[i]);
    EXPECT_EQ(FromQ(w->edDBFolder->text()), names[i]);
    EXPECT_EQ(MakeAbsolutePath(FromQ(w->edDBFolder->text())), folder / names[i]) << "the same folder";
  }
}

// No line of the list can hold a line break: a name with one is refused
// with the list's box, and the folder prepared for it is emptied again.
TEST_F(CreateRemoveTest, ANameWithALineBreakIsRefusedAndTheFolderLeftAsItWas) {
  auto w = Open();
  TempDir data("kolvar-db");
  for (const char* name : {"one\nPath=/etc", "one\r"}) {
    dialogs.Clear();
    dialogs.ChooseFolder(data.path());
    w->btnCreateDBClick();
    w->edDBName->setText(vcl::ToQ(name));
    w->btnDBFolderClick();
    w->btnCreateDBApplyClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(LastMessage(), Cp("Не удалось записать список баз данных:\n\"") + kolvar_ini::Path() +
                                 Cp("\"\nПричина: в значении есть перевод строки.\n\nСписок не изменён."));
    EXPECT_EQ(w->lbDBNames->Count(), 0);
    EXPECT_FALSE(Exists(kolvar_ini::Path()));
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
  }
}

// A folder longer than the file system's longest path cannot be held by
// the list (nor used by the server): refused when chosen.
TEST_F(CreateRemoveTest, AFolderLongerThanThePathLimitIsRefused) {
  auto w = Open();
  std::string longest = "/srv/";
  longest.resize(4095, 'x');
  for (const std::string& chosen : {longest, longest + "x"}) {
    dialogs.Clear();
    dialogs.ChooseFolder(chosen);
    w->btnCreateDBClick();
    w->btnDBFolderClick();
    if (chosen.size() <= 4095) {
      EXPECT_TRUE(dialogs.messages().empty());
      EXPECT_EQ(FromQ(w->edDBFolder->text()), chosen);
    } else {
      EXPECT_EQ(LastMessage(), Cp("Путь к папке длиннее 4095 байт:\n\"") + chosen + "\"");
      EXPECT_EQ(FromQ(w->edDBFolder->text()), "");
    }
  }
}

// What the folder held before a failed preparation stays as it was: a file
// in the way of "zemtardb" or "mysql", and the operator's own files.
TEST_F(CreateRemoveTest, AFailedPreparationKeepsWhatWasThereBefore) {
  struct Case {
    const char* what;
    const char* existing;  // a file of the folder before the preparation
    int failedCopy;        // the template copy that fails, 0 for none
    bool unlisted;         // the folder cannot be listed
  };
  for (const Case& c :
       {Case{"a file named zemtardb", "zemtardb", 0, false}, Case{"a file named mysql", "mysql", 0, false},
        Case{"a failed template copy", "notes.txt", 2, false},
        Case{"a folder that cannot be listed", "notes.txt", 0, true}}) {
    auto w = Open();
    TempDir data("kolvar-db");
    WriteFile(data / c.existing, "the operator's bytes");
    FaultyFileSystem faults;
    if (c.failedCopy > 0) faults.Fail(FileOp::Copy, "", EIO, c.failedCopy);
    if (c.unlisted) faults.Fail(FileOp::List, data.path(), EACCES);
    Create(*w, data.path());
    EXPECT_EQ(LastMessage(), Cp("Не удалось подготовить папку для базы данных:\n\"") + data.path() + "\"") << c.what;
    if (c.failedCopy > 0) {
      EXPECT_EQ(faults.Failures(FileOp::Copy), 1) << c.what;
    }
    EXPECT_EQ(ReadFile(data / c.existing), "the operator's bytes") << c.what;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(data.path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{c.existing}) << c.what << ": only what was there";
    EXPECT_EQ(w->lbDBNames->Count(), 0) << c.what;
    EXPECT_FALSE(Exists(folder / "Kolvar.ini")) << c.what;
  }
}

// A hand-edited list: the entry's folder cannot be named in my.ini, or lies
// below a folder that cannot be searched. Clicked or at start, the
// activation changes nothing.
TEST_F(CreateRemoveTest, AnUnusableStoredFolderIsNotActivated) {
  TempDir data("kolvar-db");
  const std::string myIni = ReadFile(folder / "DBServer/my.ini");
  const auto list = [](const std::string& path, int active) {
    return "[DataBases]\r\nCount=1\r\nActiveDBIndex=" + std::to_string(active) +
           "\r\n[DB1]\r\nName=one\r\nPath=" + path + "\r\nReservedSpace=128\r\n";
  };
  const AnsiString maroon = Cp("Ошибка при активизации базы данных \"one\"");
  for (const bool atStart : {false, true}) {
    // Below a folder that cannot be searched.
    {
      const std::string db = data / "locked/db";
      std::filesystem::create_directories(db);
      FaultyFileSystem faults;
      faults.Fail(FileOp::Status, "locked/db/zemtar1.dat", EACCES);
      faults.Fail(FileOp::List, "locked/db", EACCES);
      dialogs.Clear();
      WriteFile(folder / "Kolvar.ini", list(db, atStart ? 0 : -1));
      auto w = std::make_unique<TfmMain>();
      w->show();
      if (!atStart) w->btnActivateClick();
      EXPECT_TRUE(w->isVisible());
      EXPECT_EQ(FromQ(w->lblDBStatus->text()), maroon) << atStart;
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
      EXPECT_TRUE(dialogs.messages().empty());
      EXPECT_FALSE(w->KolvarTimer->isActive());
      EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni);
      EXPECT_EQ(ReadFile(kolvar_ini::Path()), list(db, atStart ? 0 : -1));
    }
    // A name that my.ini cannot hold (a line of Kolvar.ini holds no line feed).
    for (const std::string name : {"quote\"d", "back\\slash", "tab\tbed"}) {
      const std::string db = data / name;
      std::filesystem::create_directories(db);
      dialogs.Clear();
      WriteFile(folder / "Kolvar.ini", list(db, atStart ? 0 : -1));
      auto w = std::make_unique<TfmMain>();
      w->show();
      if (!atStart) w->btnActivateClick();
      ASSERT_EQ(dialogs.messages().size(), 1u) << name;
      EXPECT_EQ(dialogs.messages()[0].text, Refusal(db)) << name;
      EXPECT_FALSE(w->KolvarTimer->isActive());
      EXPECT_EQ(ReadFile(folder / "DBServer/my.ini"), myIni);
      EXPECT_EQ(ReadFile(kolvar_ini::Path()), list(db, atStart ? 0 : -1));
      EXPECT_EQ(ActiveDBIndex, atStart ? 0 : -1);
    }
  }
}

TEST_F(CreateRemoveTest, ActivationChecksTheSpaceOnlyForAFolderWithoutDataFiles) {
  TempDir data("kolvar-db");
  std::filesystem::create_directory(data / "mysql");
  auto w = Open("[DataBases]\r\nCount=1\r\n[DB1]\r\nName=one\r\nPath=" + data.path() + "\r\nReservedSpace=4096\r\n");
  env.freeBytes = 100ull * 1048576;
  w->btnActivateClick();
  EXPECT_EQ(LastMessage(), Cp("По пути:\n\"") + data.path() +
                               Cp("\"\nнет достаточно свободного места для выделения его\n") +
                               Cp("под базу данных Zemtar с указанными вами параметрами."));
  EXPECT_FALSE(w->KolvarTimer->isActive());
  EXPECT_EQ(ActiveDBIndex, -1);

  WriteFile(data / "zemtar1.dat", "");
  dialogs.Clear();
  w->btnActivateClick();
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_TRUE(w->KolvarTimer->isActive());
  EXPECT_EQ(ActiveDBIndex, 0);
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Активация базы данных \"one\"..."));
  EXPECT_EQ(platform::TIniFile(kolvar_ini::Path()).ReadInteger("DataBases", "ActiveDBIndex", -1), 0);
  w->KolvarTimer->stop();
}

// The bytes the files and folders below `root` take on their disk.
std::uint64_t DiskBytes(const std::string& root) {
  std::uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    if (lstat(e.path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_blocks) * 512;
  }
  return total;
}

TEST_F(CreateRemoveTest, TheFreeSpaceChecksCountTheFilesTheServerMakesBesideTheDataFiles) {
  // A redo log of 32 MB, a temporary tablespace of 12 MB and 1 MB for the
  // small files: 45 MB beside the 128 MB of the data file. Creation copies
  // the template tables first and counts them too.
  platform::TIniFile myIni{std::filesystem::path(folder / "DBServer/my.ini")};
  myIni.WriteString("mysqld", "innodb_log_file_size", "32M");
  myIni.UpdateFile();
  constexpr std::uint64_t MB = 1 << 20;
  TempDir data("kolvar-db");
  auto w = Open();
  const AnsiString noRoom = Cp("Нет свободного места для выделения 128 мб по указанному пути:\n\"") + data.path() +
                            Cp("\".\n\nУкажите другое место для создания базы данных.");
  // The least free space that creation takes: each refusal changes nothing.
  std::uint64_t freeMB = 128 + 45;
  for (;; ++freeMB) {
    ASSERT_LT(freeMB, 128u + 45 + 64) << "the template tables are a few megabytes";
    env.freeBytes = freeMB * MB;
    dialogs.Clear();
    Create(*w, data.path(), "128");
    if (w->lbDBNames->Count() == 1) break;
    ASSERT_EQ(LastMessage(), noRoom) << freeMB;
    ASSERT_TRUE(std::filesystem::is_empty(data.path())) << freeMB;
  }
  EXPECT_GT(freeMB, 128u + 45 + 1) << "room for the server's files alone is not enough";

  // What the copy took leaves the activation its room.
  const AnsiString noRoomToActivate = Cp("По пути:\n\"") + data.path() +
                                      Cp("\"\nнет достаточно свободного места для выделения его\n") +
                                      Cp("под базу данных Zemtar с указанными вами параметрами.");
  const std::uint64_t copied = DiskBytes(data.path());
  EXPECT_GT(copied, 0u);
  env.freeBytes = freeMB * MB - copied;
  dialogs.Clear();
  w->btnActivateClick();
  EXPECT_TRUE(dialogs.messages().empty()) << LastMessage();
  EXPECT_TRUE(w->KolvarTimer->isActive());
  w->KolvarTimer->stop();

  // The activation's own boundary: the server's files beside the data file.
  env.freeBytes = (128 + 45) * MB;
  dialogs.Clear();
  w->btnActivateClick();
  EXPECT_EQ(LastMessage(), noRoomToActivate);
  EXPECT_FALSE(w->KolvarTimer->isActive());
  env.freeBytes = (128 + 45 + 1) * MB;
  dialogs.Clear();
  w->btnActivateClick();
  EXPECT_TRUE(dialogs.messages().empty());
  EXPECT_TRUE(w->KolvarTimer->isActive());
  w->KolvarTimer->stop();
}

std::string FourEntries(int active) {
  std::string ini = "[DataBases]\r\nCount=4\r\nActiveDBIndex=" + std::to_string(active) + "\r\n";
  for (int i = 1; i <= 4; ++i)
    ini += "[DB" + std::to_string(i) + "]\r\nName=db" + std::to_string(i) + "\r\nPath=Data/DB" + std::to_string(i) +
           "\r\nReservedSpace=" + std::to_string(128 * i) + "\r\n";
  return ini;
}

TEST_F(CreateRemoveTest, RemovalKeepsTheActiveEntryOrClearsIt) {
  struct Case {
    int removed;
    int activeAfter;
    const char* status;
  };
  // The active entry is DB2 (index 1).
  for (const Case& c : {Case{0, 0, nullptr}, Case{1, -1, "Нет активизированной БД."}, Case{3, 1, nullptr}}) {
    auto w = Open(FourEntries(1));
    w->KolvarTimer->stop();  // the start-up re-activation is not followed here
    w->lbDBNames->SetItemIndex(c.removed);
    w->btnDeleteDBClick();
    EXPECT_EQ(ActiveDBIndex, c.activeAfter) << c.removed;
    EXPECT_EQ(DBCount, 3);
    const kolvar_ini::Contents file = kolvar_ini::Read(kolvar_ini::Path());
    EXPECT_EQ(file.count, 3);
    EXPECT_EQ(file.activeIndex, c.activeAfter) << c.removed;
    std::vector<std::string> names;
    for (const auto& e : file.entries) names.push_back(e.name);
    std::vector<std::string> expected = {"db1", "db2", "db3", "db4"};
    expected.erase(expected.begin() + c.removed);
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(platform::TIniFile(kolvar_ini::Path()).SectionExists("DB4"));
    EXPECT_EQ(w->lbDBNames->ItemIndex(), -1);
    EXPECT_EQ(FromQ(w->edDBFolder->text()), "");
    if (c.status) {
      EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp(c.status));
      EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
    }
  }
}

TEST_F(CreateRemoveTest, RemovingTheOnlyEntryLeavesAnEmptyList) {
  auto w = Open("[DataBases]\r\nCount=1\r\nActiveDBIndex=-1\r\n[DB1]\r\nName=a\r\nPath=Data/DB1\r\n");
  w->btnDeleteDBClick();  // index 0 is selected after the load
  EXPECT_EQ(w->lbDBNames->Count(), 0);
  EXPECT_FALSE(w->btnActivate->isEnabled());
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Нет активизированной БД."));
  EXPECT_EQ(ReadFile(kolvar_ini::Path()), "[DataBases]\r\nCount=0\r\nActiveDBIndex=-1\r\n");
  w->btnDeleteDBClick();  // nothing selected: nothing happens
  EXPECT_EQ(DBCount, 0);
}

// Each user operation replaces the list once, counted as the writes that
// took place (a second write could hide behind a first that failed).
TEST_F(CreateRemoveTest, EachOperationReplacesTheListOnce) {
  FaultyFileSystem counted;  // no faults: it only counts
  int kolvarBefore = 0, myIniBefore = 0;
  const auto step = [&](const char* what, int kolvar, int myIni) {
    const int kolvarNow = counted.Successes(FileOp::Replace, "/Kolvar.ini");
    const int myIniNow = counted.Successes(FileOp::Replace, "/DBServer/my.ini");
    EXPECT_EQ(kolvarNow - kolvarBefore, kolvar) << what;
    EXPECT_EQ(myIniNow - myIniBefore, myIni) << what;
    EXPECT_EQ(counted.Successes(FileOp::Rename, ""), 0) << what;
    kolvarBefore = kolvarNow;
    myIniBefore = myIniNow;
  };
  for (int i = 1; i <= 4; ++i) std::filesystem::create_directories(folder / ("Data/DB" + std::to_string(i) + "/mysql"));
  auto w = Open(FourEntries(1));
  w->KolvarTimer->stop();
  step("the re-activation at start", 1, 1);

  std::filesystem::create_directories(folder / "Data/DB9");
  dialogs.AnswerNo();
  Create(*w, folder / "Data/DB9", "128");
  ASSERT_EQ(w->lbDBNames->Count(), 5);
  step("creation", 1, 0);

  w->lbDBNames->SetItemIndex(4);
  w->lbDBNamesClick();
  w->btnActivateClick();
  w->KolvarTimer->stop();
  step("activation", 1, 1);

  w->lbDBNames->SetItemIndex(0);
  w->btnDeleteDBClick();
  step("removal", 1, 0);
  const kolvar_ini::Contents file = kolvar_ini::Read(kolvar_ini::Path());
  EXPECT_EQ(file.count, 4);
  EXPECT_EQ(file.activeIndex, 3);
}

// The list the window shows is the list the file holds, shown as after a
// load: the first entry selected and shown, the group in its showing state.
void ExpectWindowShowsTheFile(const TfmMain& w) {
  const kolvar_ini::Contents file = kolvar_ini::Read(kolvar_ini::Path());
  ASSERT_EQ(w.lbDBNames->Count(), file.count);
  ASSERT_EQ(DBCount, file.count);
  for (int i = 0; i < file.count; ++i) {
    EXPECT_EQ(w.lbDBNames->Item(i), file.entries[static_cast<std::size_t>(i)].name) << i;
    EXPECT_EQ(DBPathList->At(i).path, file.entries[static_cast<std::size_t>(i)].path) << i;
  }
  EXPECT_EQ(ActiveDBIndex, file.activeIndex);
  EXPECT_EQ(w.lbDBNames->ItemIndex(), file.count > 0 ? 0 : -1);
  EXPECT_EQ(FromQ(w.edDBName->text()), file.count > 0 ? file.entries[0].name : AnsiString());
  EXPECT_EQ(FromQ(w.edDBFolder->text()), file.count > 0 ? file.entries[0].path : AnsiString());
  EXPECT_EQ(FromQ(w.gbDBParams->title()), Cp("Параметры выбранной БД"));
  EXPECT_FALSE(w.btnCreateDBApply->isVisible());
  EXPECT_FALSE(w.btnCreateDB->isChecked());
  EXPECT_TRUE(w.edDBName->isReadOnly());
}

AnsiString Reloaded(const AnsiString& firstLine) {
  return firstLine + "\n\"" + kolvar_ini::Path() +
         Cp("\"\n\nОкно перечитало список из файла, в файл ничего не записано.\nПовторите действие.");
}
const AnsiString kChangedFirstLine = Cp("Список баз данных был изменён вне этого окна:");
const AnsiString kReadAtLastFirstLine = Cp("Список баз данных удалось прочитать только теперь:");

// The status line after the window took the file: no active entry, or one
// that another writer marked.
void ExpectStatusOfTheFile(const TfmMain& w, bool activeChanged) {
  if (ActiveDBIndex < 0) {
    EXPECT_EQ(FromQ(w.lblDBStatus->text()), Cp("Нет активизированной БД."));
    EXPECT_EQ(vcl::FontColor(w.lblDBStatus), vcl::clMaroon);
  } else if (activeChanged) {
    EXPECT_EQ(FromQ(w.lblDBStatus->text()),
              Cp("В списке активной отмечена база данных \"") + w.lbDBNames->Item(ActiveDBIndex) + "\".");
    EXPECT_EQ(vcl::FontColor(w.lblDBStatus), vcl::clBlack);
  }
}

// Another writer changes the list before one of the window's steps, or in
// the middle of it: the step writes nothing (not even my.ini), leaves no
// prepared folder, and the window shows the file with its box. Repeated,
// the step keeps the other writer's change.
TEST_F(CreateRemoveTest, AStepOnAListChangedBehindTheWindowWritesNothingAndShowsTheFile) {
  for (int i = 1; i <= 4; ++i) std::filesystem::create_directories(folder / ("Data/DB" + std::to_string(i) + "/mysql"));
  TempDir fresh("kolvar-db");
  const std::string source = folder / "Data/Old";
  std::filesystem::create_directories(source + "/mysql");
  WriteFile(source + "/zemtar1.dat", std::string(1 << 20, '\0'));
  const std::string myIniPath = folder / "DBServer/my.ini";

  enum class When { Before, During };
  struct Step {
    const char* what;
    When when;
    FileOp during;  // the call inside the step at which the other writer writes
    const char* duringPath;
    std::function<void(TfmMain&)> run;
    bool repeat;  // repeated here; the import's repeat needs a server
  };
  const auto create = [&](TfmMain& w) { Create(w, fresh.path(), "128"); };  // not activated: no answer is No
  const auto activate = [](TfmMain& w) {
    w.lbDBNames->SetItemIndex(2);
    w.lbDBNamesClick();
    w.btnActivateClick();
    w.KolvarTimer->stop();  // the restart is not followed here
  };
  const auto remove = [](TfmMain& w) {
    w.lbDBNames->SetItemIndex(w.lbDBNames->Count() - 1);
    w.btnDeleteDBClick();
  };
  const auto import = [&](TfmMain& w) {
    dialogs.ChooseFolder(source);
    dialogs.AnswerInput("old");
    w.btnImportDBClick();
  };
  const std::vector<Step> steps = {
      {"create", When::Before, FileOp::Copy, "", create, true},
      {"create", When::During, FileOp::Copy, "", create, true},
      {"import", When::Before, FileOp::Copy, "", import, false},
      {"activate", When::Before, FileOp::Copy, "", activate, true},
      {"activate", When::During, FileOp::Replace, "/DBServer/my.ini", activate, true},
      {"remove", When::Before, FileOp::Copy, "", remove, true},
  };
  struct Change {
    ListChange change;
    bool activeChanged;
  };
  const std::vector<ListChange> others = ListChanges(3);
  for (const Change& c : {Change{others[0], false}, Change{others[1], false}, Change{others[2], true}}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(c.change.what) + (step.when == When::Before ? ", before " : ", during ") + step.what);
      std::filesystem::remove_all(fresh.path());
      std::filesystem::create_directory(fresh.path());
      auto w = Open(FourEntries(-1));
      const std::string myIni = ReadFile(myIniPath);
      std::string changed;
      {
        FileSystemHook hook;
        const auto change = [&] {
          ChangeBehindTheWindow(c.change);
          changed = ReadFile(kolvar_ini::Path());
        };
        if (step.when == When::Before) change();
        else hook.Before(step.during, step.duringPath, change);
        step.run(*w);
        EXPECT_EQ(step.when == When::During, hook.Ran());
        if (step.when == When::Before) {
          EXPECT_EQ(hook.Successes(FileOp::Replace, "/DBServer/my.ini"), 0);
        }
      }
      const auto boxes = dialogs.messages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, Reloaded(kChangedFirstLine));
      EXPECT_EQ(boxes[0].caption, Cp("Предупреждение"));
      EXPECT_EQ(boxes[0].owner, "fmMain");
      EXPECT_TRUE(ReadFile(kolvar_ini::Path()) == changed) << "the list is as the other writer left it";
      EXPECT_TRUE(ReadFile(myIniPath) == myIni) << "my.ini is as it was";
      EXPECT_TRUE(std::filesystem::is_empty(fresh.path())) << "no prepared folder is left";
      EXPECT_FALSE(Exists(folder / "DBServer/my_copy.ini"));
      ExpectWindowShowsTheFile(*w);
      ExpectStatusOfTheFile(*w, c.activeChanged);
      EXPECT_FALSE(w->KolvarTimer->isActive());
      if (!step.repeat) continue;

      const kolvar_ini::Contents theirs = kolvar_ini::Read(kolvar_ini::Path());
      dialogs.Clear();
      step.run(*w);
      EXPECT_EQ(dialogs.messages().size(), std::string(step.what) == "create" ? 1u : 0u) << "the question only";
      const kolvar_ini::Contents now = kolvar_ini::Read(kolvar_ini::Path());
      std::vector<AnsiString> expected, names;
      for (const auto& e : theirs.entries) expected.push_back(e.name);
      for (const auto& e : now.entries) names.push_back(e.name);
      if (std::string(step.what) == "create") expected.push_back(Cp("БД Zemtar №") + std::to_string(theirs.count + 1));
      if (std::string(step.what) == "remove") expected.pop_back();
      EXPECT_EQ(names, expected) << "nothing of the other writer's change is lost";
      int active = theirs.activeIndex;
      if (std::string(step.what) == "activate") active = 2;
      if (std::string(step.what) == "remove" && active == theirs.count - 1) active = -1;
      EXPECT_EQ(now.activeIndex, active);
    }
  }
}

// A list that could not be read at start is read at the first step: the
// step writes nothing and the window shows the list, entries and active
// mark; repeated, the step keeps every entry.
TEST_F(CreateRemoveTest, AListUnreadableAtStartIsShownAtTheFirstStepAndNothingIsLost) {
  struct Case {
    const char* what;
    bool fifo;  // else the read fails with EIO
    int active;
    AnsiString startReason;
  };
  for (const Case& c : {Case{"a FIFO", true, -1, Cp("это не обычный файл")},
                        Case{"an I/O error", false, 2, Cp("ошибка ввода-вывода")}}) {
    SCOPED_TRACE(c.what);
    dialogs.Clear();
    const std::string file = folder / "Kolvar.ini";
    std::filesystem::remove(file);
    const std::string list = FourEntries(c.active);
    std::unique_ptr<TfmMain> w;
    {
      FaultyFileSystem faults;
      if (c.fifo) {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      } else {
        WriteFile(file, list);
        faults.Fail(FileOp::Read, "/Kolvar.ini", EIO);
      }
      w = std::make_unique<TfmMain>();
      w->show();
      EXPECT_EQ(faults.Successes(FileOp::Replace, "/Kolvar.ini"), 0);
    }
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.messages().back().text;
    EXPECT_EQ(dialogs.messages()[0].text, Cp("Не удалось прочитать список баз данных:\n\"") + kolvar_ini::Path() +
                                              Cp("\"\nПричина: ") + c.startReason +
                                              Cp(".\n\nФайл не будет изменён, пока его не удастся прочитать."));
    EXPECT_EQ(w->lbDBNames->Count(), 0);
    // The operator puts the list back while the window stays open.
    if (c.fifo) {
      std::filesystem::remove(file);
      WriteFile(file, list);
    }
    TempDir data("kolvar-db");
    dialogs.Clear();
    Create(*w, data.path(), "128");
    const auto boxes = dialogs.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Reloaded(kReadAtLastFirstLine));
    EXPECT_EQ(boxes[0].caption, Cp("Предупреждение"));
    EXPECT_TRUE(ReadFile(file) == list) << "byte for byte";
    EXPECT_TRUE(std::filesystem::is_empty(data.path()));
    ExpectWindowShowsTheFile(*w);
    ExpectStatusOfTheFile(*w, true);

    dialogs.Clear();
    dialogs.AnswerNo();
    Create(*w, data.path(), "128");
    const kolvar_ini::Contents now = kolvar_ini::Read(kolvar_ini::Path());
    ASSERT_EQ(now.count, 5) << "every entry kept, the new one added";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(now.entries[static_cast<std::size_t>(i)].name, "db" + std::to_string(i + 1));
    EXPECT_EQ(now.activeIndex, c.active);
    EXPECT_EQ(w->lbDBNames->Count(), 5);
    w.reset();
  }
}

// Hand edits, made while the window is open, after which the file's sections
// no longer say one list: a creation writes nothing and says why, and the
// window keeps showing every entry. Once the operator has mended the file,
// the creation keeps every entry, the active one marked. A byte-order mark
// that an editor put first is no such edit.
TEST_F(CreateRemoveTest, AHandEditThatLeavesTheListUnclearLosesNoEntry) {
  const std::string list = FourEntries(1);
  const auto replaced = [&list](const std::string& from, const std::string& to) {
    std::string text = list;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::string fifth = "\r\n[DB5]\r\nName=db5\r\nPath=Data/DB5\r\nReservedSpace=640\r\n";
  struct Case {
    const char* what;
    std::string edited;
    std::string mended;  // empty: the edited file is read as it stands
    std::vector<std::string> names;
  };
  const std::vector<std::string> four = {"db1", "db2", "db3", "db4"};
  const Case cases[] = {
      {"Count with a comment", replaced("Count=4", "Count=4 ; four bases"), list, four},
      {"Count deleted", replaced("Count=4\r\n", ""), list, four},
      {"a section past Count",
       list + fifth,
       replaced("Count=4", "Count=5") + fifth,
       {"db1", "db2", "db3", "db4", "db5"}},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + list, "", four},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto w = Open(list);
    WriteFile(kolvar_ini::Path(), c.edited);
    TempDir data("kolvar-db");
    if (!c.mended.empty()) {
      Create(*w, data.path(), "128");
      const auto boxes = dialogs.messages();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text,
                Cp("Не удалось прочитать список баз данных, поэтому он не перезаписан:\n\"") + kolvar_ini::Path() +
                    Cp("\"\nПричина: значение Count в разделе [DataBases] не число, отсутствует или меньше номера "
                       "последнего раздела [DBn].\n\nСписок не изменён."));
      EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
      EXPECT_TRUE(ReadFile(kolvar_ini::Path()) == c.edited) << "nothing written";
      EXPECT_TRUE(std::filesystem::is_empty(data.path())) << "no prepared folder is left";
      EXPECT_EQ(w->lbDBNames->Count(), 4) << "the window keeps every entry";
      EXPECT_EQ(ActiveDBIndex, 1);
      WriteFile(kolvar_ini::Path(), c.mended);
    }
    // Repeated until done: a mended file that holds another list is shown
    // first, with its box.
    for (int attempt = 0; attempt < 2 && w->lbDBNames->Count() <= static_cast<int>(c.names.size()); ++attempt) {
      dialogs.Clear();
      dialogs.AnswerNo();
      Create(*w, data.path(), "128");
    }
    const kolvar_ini::Contents now = kolvar_ini::Read(kolvar_ini::Path());
    EXPECT_EQ(now.readError, 0);
    std::vector<std::string> names;
    for (const auto& e : now.entries) names.push_back(e.name);
    std::vector<std::string> expected = c.names;
    expected.push_back(Cp("БД Zemtar №") + std::to_string(c.names.size() + 1));
    EXPECT_EQ(names, expected) << "every entry kept, the new one added";
    EXPECT_EQ(now.activeIndex, 1);
    EXPECT_EQ(ReadFile(kolvar_ini::Path()).rfind("[DataBases]", 0), 0u) << "written back without the mark";
    EXPECT_EQ(w->lbDBNames->Count(), now.count) << "the window shows the file";
    EXPECT_EQ(ActiveDBIndex, 1);
    w.reset();
    std::filesystem::remove(kolvar_ini::Path());
  }
}

std::string ErrorLog() { return ReadFile(zemtar_log::LogPath()); }

// An activation whose my.ini cannot be written tells why in its box, and
// changes neither file.
TEST_F(CreateRemoveTest, ARefusedMyIniWriteAtActivationShowsItsBox) {
  std::filesystem::create_directories(folder / "Data/DB3/mysql");
  const std::string myIniPath = folder / "DBServer/my.ini";
  struct Case {
    FileOp op;
    int error;
    const char* firstLine;
    const char* reason;
  };
  for (const Case& c :
       {Case{FileOp::Replace, ENOSPC, "Не удалось записать файл настроек сервера БД:", "нет места на диске"},
        Case{FileOp::Read, EIO,
             "Не удалось прочитать файл настроек сервера БД, поэтому он не перезаписан:", "ошибка ввода-вывода"}}) {
    SCOPED_TRACE(c.error);
    auto w = Open(FourEntries(-1));
    const std::string list = ReadFile(kolvar_ini::Path()), myIni = ReadFile(myIniPath);
    w->lbDBNames->SetItemIndex(2);
    w->lbDBNamesClick();
    {
      FaultyFileSystem faults;
      faults.Fail(c.op, "/DBServer/my.ini", c.error);
      w->btnActivateClick();
    }
    const auto boxes = dialogs.messages();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Cp(c.firstLine) + "\n\"" + myIniPath + Cp("\"\nПричина: ") + Cp(c.reason) +
                                 Cp(".\n\nБаза данных не активизирована."));
    EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
    EXPECT_EQ(boxes[0].icon, vcl::MsgIcon::Error);
    EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Ошибка при активизации базы данных \"db3\""));
    EXPECT_EQ(vcl::FontColor(w->lblDBStatus), vcl::clMaroon);
    EXPECT_FALSE(w->KolvarTimer->isActive());
    EXPECT_EQ(ActiveDBIndex, -1);
    EXPECT_TRUE(ReadFile(kolvar_ini::Path()) == list);
    EXPECT_TRUE(ReadFile(myIniPath) == myIni);
    EXPECT_NE(ErrorLog().find("\"" + myIniPath + "\""), std::string::npos) << "one ERROR line names the file";
  }
}

// The list cannot be written after my.ini was, and my.ini cannot get its old
// bytes back: the box and an ERROR line say which folder my.ini now names.
TEST_F(CreateRemoveTest, AMyIniThatCannotBePutBackAfterAFailedListWriteIsReported) {
  const std::string db = folder / "Data/DB3";
  std::filesystem::create_directories(db + "/mysql");
  const std::string myIniPath = folder / "DBServer/my.ini";
  auto w = Open(FourEntries(-1));
  const std::string list = ReadFile(kolvar_ini::Path());
  w->lbDBNames->SetItemIndex(2);
  w->lbDBNamesClick();
  {
    FaultyFileSystem faults;
    faults.Fail(FileOp::Replace, "/Kolvar.ini", ENOSPC);
    faults.Fail(FileOp::Replace, "/DBServer/my.ini", EIO, 2);  // the restore, after the activation's own write
    w->btnActivateClick();
    EXPECT_EQ(faults.Successes(FileOp::Replace, "/DBServer/my.ini"), 1);
  }
  const auto boxes = dialogs.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Cp("Не удалось записать список баз данных:\n\"") + kolvar_ini::Path() +
                               Cp("\"\nПричина: нет места на диске.\n\nСписок не изменён.\n\n"
                                  "Файл настроек сервера БД не удалось вернуть в прежнее состояние:\n\"") +
                               myIniPath + Cp("\"\nПричина: ошибка ввода-вывода.\n\nОн указывает на папку\n\"") + db +
                               Cp("\",\nа активной в списке осталась прежняя база данных.\n"
                                  "Устраните причину и активизируйте нужную базу данных заново."));
  EXPECT_EQ(boxes[0].caption, Cp("Ошибка"));
  EXPECT_EQ(FromQ(w->lblDBStatus->text()), Cp("Ошибка при активизации базы данных \"db3\""));
  EXPECT_FALSE(w->KolvarTimer->isActive());
  EXPECT_EQ(ActiveDBIndex, -1) << "the list keeps its active entry";
  EXPECT_TRUE(ReadFile(kolvar_ini::Path()) == list);
  EXPECT_EQ(platform::TIniFile(std::filesystem::path(myIniPath)).ReadString("mysqld", "datadir", ""), db + "/")
      << "my.ini names the new folder";
  const std::string log = ErrorLog();
  const std::size_t line = log.find("the data folder \"" + db + "\"");
  ASSERT_NE(line, std::string::npos) << log;
  const std::size_t start = log.rfind('\n', line) + 1;
  EXPECT_NE(log.substr(start, line - start).find("ERROR"), std::string::npos) << log;
}

}  // namespace
