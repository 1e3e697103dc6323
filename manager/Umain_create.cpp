// Creating a database: the entering state of the parameter group, the choice
// of the folder and its preparation.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "manager/DatabaseFolder.h"
#include "manager/DatabaseNesting.h"
#include "manager/FolderLock.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/ProgramFolderClash.h"
#include "manager/ServerSpace.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/FileSystem.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

using vcl::FromQ;
using vcl::ToQ;

namespace {

// Maps a clash with the program's own folders to the sentence shown under a refused folder. None,
// and any value the switch does not name, fall through to an empty text, which
// AcceptDatabaseFolder reads as no objection.
const char* ClashReason(ProgramFolderClash clash) {
  switch (clash) {
    case ProgramFolderClash::None: break;
    case ProgramFolderClash::ProgramFolder: return "Это папка программы.";
    case ProgramFolderClash::HoldsProgramFolder: return "В ней находится папка программы.";
    case ProgramFolderClash::InServerFolder: return "Это папка сервера БД программы (DBServer) или папка внутри неё.";
    case ProgramFolderClash::Unresolved: return "Не удалось определить, где она находится на диске.";
  }
  return "";
}

// Same mapping for nesting among the listed databases: None gives the empty text that lets the
// folder pass.
const char* NestingReason(DatabaseNesting nesting) {
  switch (nesting) {
    case DatabaseNesting::None: break;
    case DatabaseNesting::InsideDatabase: return "Она находится внутри папки другой базы данных.";
    case DatabaseNesting::HoldsDatabase: return "В ней находится папка другой базы данных из списка.";
  }
  return "";
}

}  // namespace

// Switches the parameter group to entering a new database: the three fields become editable, get
// defaults and lose any error colour, and the Apply and Cancel buttons appear. The proposed name
// numbers the database one past the list's count, so with three entries it offers number 4. That
// name is not checked against the names already listed here.
void TfmMain::btnCreateDBClick() {
  edDBName->setReadOnly(false);
  btnDBFolder->setEnabled(true);
  edReservSpace->SetReadOnly(false);
  gbDBParams->setTitle(ToQ(Cp("Создание новой БД")));
  edDBName->setMaxLength(kolvar_ini::kMaxNameLength);
  edDBName->setText(ToQ(Cp("БД Zemtar №") + std::to_string(lbDBNames->Count() + 1)));
  edDBFolder->clear();
  // This text becomes the sizeMB that btnCreateDBApplyClick passes to PrepareNewDatabaseFolder.
  edReservSpace->SetText("1024");
  for (QWidget* field :
       {static_cast<QWidget*>(edDBName), static_cast<QWidget*>(edDBFolder), static_cast<QWidget*>(edReservSpace)})
    vcl::SetBackgroundColor(field, vcl::clWhite);
  edDBName->setFocus();
  btnCreateDBApply->show();
  btnCreateDBCancel->show();
  // The checked button marks creation as in progress; btnCreateDBApplyClick unchecks it only once
  // the entry has been added.
  btnCreateDB->setChecked(true);
}

// A cancelled or empty choice, or one refused by either check (each shows its own error), leaves
// the field as it was. An accepted folder is shown in its stored form, which is relative when it
// lies inside the program folder.
void TfmMain::btnDBFolderClick() {
  const std::optional<AnsiString> chosen =
      BrowseNameableFolder(Cp("Выберите папку для файлов БД Zemtar.\nПапка должна быть заранее созданной и пустой."));
  if (chosen && !chosen->empty() && AcceptFolderName(*chosen) && AcceptDatabaseFolder(*chosen))
    edDBFolder->setText(ToQ(MakeRelativePath(*chosen)));
}

void TfmMain::btnCreateDBApplyClick() {
  if (!FolderLockHeld()) return;
  // The typed size is brought into its limits as when the field loses the focus.
  edReservSpace->CheckTypedValue();
  const AnsiString name = FromQ(edDBName->text()), stored = FromQ(edDBFolder->text());
  const AnsiString folder = MakeAbsolutePath(stored);
  // A list that cannot take the entry refuses it before the folder changes.
  if (!CanAddDatabaseEntry(name, stored, edReservSpace->Text())) return;
  // Preparing copies the template tables into the folder, so a failure to add the entry afterwards
  // removes them again and leaves the folder usable for another try.
  if (!PrepareNewDatabaseFolder(folder, edReservSpace->Value())) return;
  if (!AddDatabaseEntry(name, stored, edReservSpace->Text())) {
    RemovePreparedDatabaseFolder(folder);
    return;
  }
  btnCreateDB->setChecked(false);
  if (vcl::AskYesNo(this, Cp("База данных успешно создана и добавлена в список\nиспользуемых баз данных.\n\n"
                             "Активизировать ли её для текущего использования?")))
    btnActivateClick();
}

// The checks run in a fixed order, and each one shows its own error and stops: an empty path, the
// program-folder and nesting rules, an existing database, existence as a directory, free space,
// and whether the folder can be listed. The template tables are copied only after every check has
// passed. Returns true only when the folder is populated.
bool TfmMain::PrepareNewDatabaseFolder(const AnsiString& folder, int sizeMB) {
  const AnsiString elsewhere = Cp("\n\nУкажите другое место для создания базы данных.");
  if (folder.empty()) {
    vcl::ShowError(this, Cp("Не указана папка для файлов базы данных"));
    return false;
  }
  if (!AcceptFolderName(folder) || !AcceptDatabaseFolder(folder)) return false;
  if (IsOccupiedByDatabase(folder)) {
    vcl::ShowError(this, Cp("Уже имеется БД Zemtar по указанному пути:\n\"") + folder + "\"." + elsewhere);
    return false;
  }
  platform::FileInfo info;
  // A failed status query and an entry that is not a directory are reported alike, as a missing
  // folder.
  if (platform::files().Status(platform::SysPath(folder), info) != 0 || info.type != platform::FileType::Directory) {
    vcl::ShowError(this, Cp("Указанная папка не существует:\n\"") + folder + "\"");
    return false;
  }
  // The template tables are copied first: what is left must still take the
  // server's first start, as the activation counts it.
  const std::int64_t neededMB = std::int64_t{SpaceNeededMB(sizeMB)} + PopulatedFolderMB(TemplateTablesDir());
  // The sum is taken in 64 bits so that two large sizes cannot overflow, then clamped to INT_MAX
  // for HasFreeSpace. The message shows the typed size rather than neededMB.
  if (!HasFreeSpace(static_cast<int>(std::min<std::int64_t>(neededMB, INT_MAX)), folder)) {
    vcl::ShowError(this, Cp("Нет свободного места для выделения ") + edReservSpace->Text() +
                             Cp(" мб по указанному пути:\n\"") + folder + "\"." + elsewhere);
    return false;
  }
  // A folder that cannot be listed might hold anything: it is not used.
  if (!CanListFolder(folder) || !PopulateDatabaseFolder(folder, TemplateTablesDir())) {
    vcl::ShowError(this, Cp("Не удалось подготовить папку для базы данных:\n\"") + folder + "\"");
    return false;
  }
  return true;
}

// The first non-empty reason wins. A folder that both clashes with the program folder and nests
// with a listed database is reported only for the clash, because nesting is not looked at then.
bool TfmMain::AcceptDatabaseFolder(const AnsiString& folder) {
  const char* why = ClashReason(ClashWithProgramFolder(folder));
  if (*why == '\0') why = NestingReason(NestingWithDatabases(folder, ListedFolders()));
  if (*why == '\0') return true;
  vcl::ShowError(this, Cp("Эту папку нельзя использовать для базы данных:\n\"") + folder + "\"\n\n" + Cp(why) +
                           Cp("\n\nУкажите другую папку."));
  return false;
}
