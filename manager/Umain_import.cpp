// Import of a database folder: a database of the current format is taken
// over as it is, an old one is converted through a temporary server.
#include "manager/DatabaseImport.h"
#include "manager/FolderLock.h"
#include "manager/ImportRecord.h"
#include "manager/KolvarIni.h"
#include "manager/Umain.h"
#include "manager/Zemtar_misc.h"
#include "platform/ProgramFolder.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

using vcl::FromQ;
using vcl::ToQ;

namespace {

// The main window as the import sees it.
class ImportWindow : public DatabaseImport::Window {
 public:
  // Holds a reference to the main window, so it must not outlive it; here it lives only within
  // btnImportDBClick.
  explicit ImportWindow(TfmMain& w) : w_(w) {}

  void RepaintPanel() override { w_.DBPanel->repaint(); }
  void RepaintWindow() override { w_.repaint(); }
  void ReportOldDatabaseUnopened() override { vcl::ShowError(&w_, Cp("Не удалось открыть указанную базу данных.")); }
  // True when the operator agrees to convert. A refusal also shows a notice that the import was
  // cancelled, so the caller does not report it again.
  bool ConfirmConversion() override {
    if (vcl::AskYesNo(&w_, Cp("Обнаружена попытка подключить базу данных,\nсозданную в Zemtar версии "
                              "1.8.8 или старее.\n\nНеобходимо выполнить конвертацию БД в новый "
                              "формат,\nсделать это сейчас?\n\nВНИМАНИЕ! Операция может занять "
                              "длительное время\n(в зависимости от количества записей в БД).")))
      return true;
    vcl::ShowInformation(&w_, Cp("Операция импорта БД была отмена пользователем."), Cp("Уведомление"));
    return false;
  }
  void ReportTemporaryPortBusy(int port) override {
    vcl::ShowError(&w_, Cp("Порт ") + std::to_string(port) +
                            Cp(" (127.0.0.1), нужный временному серверу БД для открытия\nстарой базы данных, "
                               "занят другой программой.\n\nОсвободите его и повторите импорт."));
  }
  // Forwards to TfmMain::ConvertOldDatabase, which puts the converted database's folder into
  // newFolder.
  bool ConvertOldDatabase(MYSQL* oldDb, int sizeMB, AnsiString& newFolder,
                          const std::function<void(const AnsiString&)>& filling) override {
    return w_.ConvertOldDatabase(oldDb, sizeMB, newFolder, filling);
  }

 private:
  TfmMain& w_;
};

}  // namespace

// Steps in order: choose and check the folder, measure its data, ask for a name, check that the
// list can take the entry, show the values in the parameter fields, run the import, and then add
// the entry from those fields. Nothing enters the list when the import fails or is declined.
void TfmMain::btnImportDBClick() {
  if (!FolderLockHeld()) return;
  const std::optional<AnsiString> chosen = BrowseNameableFolder(
      Cp("Выберите директорию c файлами БД Zemtar для импорта.\nВерсия БД должна соответствовать версии Zemtar."));
  if (!chosen) return;
  const AnsiString source = *chosen;
  if (source.empty() || !AcceptFolderName(source) || !AcceptDatabaseFolder(source)) return;
  const AnsiString failure = Cp("Не удалось импортировать базу данных Zemtar");
  const std::int64_t totalSize = ImportableDataSize(source);
  // A zero size is reported as a failed import before any name is asked for.
  if (totalSize == 0) return vcl::ShowError(this, failure);
  // Whole megabytes, rounded down: 1610612736 bytes give 1536, and data under 1048576 bytes gives
  // 0.
  const int sizeMB = static_cast<int>(totalSize / 1048576);

  // Uses the same numbering as creation. The operator may edit the name up to
  // kolvar_ini::kMaxNameLength, and cancelling the query ends the import with nothing changed.
  AnsiString name = Cp("БД Zemtar №") + std::to_string(lbDBNames->Count() + 1);
  if (!vcl::dialogs().InputQuery(this, Cp("Название БД"),
                                 Cp("База данных Zemtar в указанной\nдиректории была найдена.\n\n"
                                    "Введите название, под которым БД\nбудет добавлена в список:"),
                                 name, kolvar_ini::kMaxNameLength))
    return;
  // A list that cannot take the entry refuses it before anything changes.
  if (!CanAddDatabaseEntry(name, MakeRelativePath(source), std::to_string(sizeMB))) return;

  // These fields carry the values that the entry is built from later, because the AddDatabaseEntry
  // call below reads the name and size back from them.
  edDBName->setText(ToQ(name));
  edDBFolder->setText(ToQ(MakeRelativePath(source)));
  edReservSpace->SetText(std::to_string(sizeMB));
  SetStatus(vcl::clNavy, Cp("Проверка импортируемой базы данных..."));
  lblDBStatus->repaint();
  lblDBRecCount->setText(QStringLiteral("---"));
  pbDBSpace->SetProgress(0);
  pbDBSpace->Refresh();

  ImportWindow window(*this);
  const DatabaseImport::Outcome outcome = DatabaseImport(source, sizeMB, window).Run();
  bool added = false;
  if (outcome.result == DatabaseImport::Result::Failed) {
    vcl::ShowError(this, failure);
  } else if (outcome.result != DatabaseImport::Result::Declined) {
    // A converted database stays in its new folder, whence an import adds it.
    const AnsiString convertedNote = outcome.result != DatabaseImport::Result::Converted
                                         ? AnsiString()
                                         : Cp("\n\nКонвертированная база данных осталась в папке\n\"") +
                                               outcome.entryFolder + Cp("\";\nеё можно добавить в список импортом.");
    added = AddDatabaseEntry(FromQ(edDBName->text()), MakeRelativePath(outcome.entryFolder), edReservSpace->Text(),
                             convertedNote);
  }
  // A converted database is in the list now, or its box has named its folder.
  if (outcome.result == DatabaseImport::Result::Converted) RemoveImportRecord();
  // Success is told only while the database that ran before runs again.
  if (!outcome.serviceBack) return ReportServiceNotBack(added);
  // Activation is offered only when the entry was added and the service came back.
  if (added && vcl::AskYesNo(this, Cp("База данных успешно импортирована и добавлена\nв список используемых баз "
                                      "данных.\n\nАктивизировать ли её для текущего использования?")))
    btnActivateClick();
}

// Builds a single error box: first the success part if the entry was added, then the failure to
// restart the service. It names the active database when ActiveDBIndex points into the list; an
// index of -1 or one past the end gives the shorter text. The status line is set to match.
void TfmMain::ReportServiceNotBack(bool entryAdded) {
  const int active = ActiveDBIndex;
  const bool named = active >= 0 && active < lbDBNames->Count();
  AnsiString text =
      entryAdded ? Cp("База данных импортирована и добавлена в список\nиспользуемых баз данных.\n\n") : AnsiString();
  text += Cp("После импорта не удалось снова запустить службу \"Zemtar DB Server\"");
  if (named) {
    text += Cp("\nс активной базой данных \"") + lbDBNames->Item(active) + Cp("\".\n\n") +
            Cp("Запустите службу в окне \"Служба...\".");
    SetStatus(vcl::clMaroon, Cp("Ошибка при активизации базы данных \"") + lbDBNames->Item(active) + "\"");
  } else {
    text += ".";
    SetStatus(vcl::clMaroon, Cp("Служба сервера БД не запущена."));
  }
  vcl::ShowError(this, text);
}
