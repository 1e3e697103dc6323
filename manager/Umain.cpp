/*
 * The program's main window. It keeps the database list in the global DBPathList and shows it in
 * the list box. It also shows the selected entry's fields and a status line. The constructor wires
 * the controls, loads the list and runs the startup steps in a fixed order. Adding an entry goes
 * through DatabaseList, and a refused change is shown by ShowListRefusal, which redraws from the
 * file when the list was reread. Closing the window stops the timer and frees the list.
 */
#include "manager/Umain.h"

#include <QCloseEvent>
#include <QPainter>

#include "forms/FormUtil.h"
#include "manager/FileErrors.h"
#include "manager/ImportRecord.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/LocalServer.h"
#include "manager/MyIniBackup.h"
#include "manager/Zemtar_misc.h"
#include "platform/SysPath.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

// Set by the constructor and cleared by the destructor only while it still names that window.
TfmMain* fmMain = nullptr;
std::unique_ptr<DatabaseList> DBPathList;

// Reads 0 once FormClose has freed the list, so loops over DBCount then do nothing.
DBCountView::operator int() const { return DBPathList ? DBPathList->Count() : 0; }
// -1 when there is no list, the same as no active database.
ActiveDBIndexView::operator int() const { return DBPathList ? DBPathList->ActiveIndex() : -1; }

using vcl::ToQ;

namespace {

// Qt's own limit of a line edit: a name read from the file shows whole.
constexpr int kShownNameLength = 32767;

// A box's reason line for a file error code.
AnsiString ReasonLine(int error) { return Cp("\nПричина: ") + FileErrorText(error) + "."; }

}  // namespace

TfmMain::TfmMain(QWidget* owner) : QWidget(owner) {
  // Set before anything else, so code the setup reaches through fmMain finds this window.
  fmMain = this;
  setupUi(this);
  forms::CenterOnScreen(this);
  connect(btnActivate, &QToolButton::clicked, this, [this] { btnActivateClick(); });
  connect(btnCreateDB, &QToolButton::clicked, this, [this] { btnCreateDBClick(); });
  connect(btnDeleteDB, &QToolButton::clicked, this, [this] { btnDeleteDBClick(); });
  connect(btnImportDB, &QToolButton::clicked, this, [this] { btnImportDBClick(); });
  connect(btnService, &QToolButton::clicked, this, [this] { btnServiceClick(); });
  connect(btnDBFolder, &QToolButton::clicked, this, [this] { btnDBFolderClick(); });
  connect(btnCreateDBApply, &QPushButton::clicked, this, [this] { btnCreateDBApplyClick(); });
  connect(btnCreateDBCancel, &QPushButton::clicked, this, [this] { lbDBNamesClick(); });
  connect(KolvarTimer, &QTimer::timeout, this, [this] { KolvarTimerTimer(); });
  lbDBNames->OnClick = [this] { lbDBNamesClick(); };
  lbDBNames->OnDrawItem = [this](QPainter& canvas, int index, const QRect& rect, vcl::TListBox::DrawState state) {
    lbDBNamesDrawItem(canvas, index, rect, state);
  };

  // The list is created before the startup steps, since each of them reads it through DBCount or
  // ActiveDBIndex.
  DBPathList = std::make_unique<DatabaseList>(kolvar_ini::Path());
  LoadDatabaseList();
  // The startup steps run in this order: my.ini left by an import is restored, registry refusals
  // are logged, and an interrupted import is reported. The service is then checked, and the active
  // database is reactivated or its absence is shown.
  RestoreMyIniLeftByImport();
  LogServiceRegistryRefusals();
  ReportInterruptedImport();
  StartupServiceCheck();
  if (ActiveDBIndex >= 0) ReactivateAtStartup();
  else ShowNoActiveDatabase();
  // Whatever failed at start has been reported: the window opens showing
  // what is on disk.
  if (DBPathList->LoadError() != 0) ShowListUnreadable();
  // The log writer's lock (LogCS) lives for the whole run; nothing to create.
}

TfmMain::~TfmMain() {
  // Clears the global only when it still points here.
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::LoadDatabaseList() {
  DBPathList->Load();
  // The box is filled from what Load read; a failed read leaves it empty, and the constructor
  // reports it.
  ShowListEntries();
}

void TfmMain::ShowListEntries() {
  lbDBNames->clear();
  for (int i = 0; i < DBCount; ++i) lbDBNames->AddItem(DBPathList->At(i).name);
  if (DBCount != 0) {
    // Selects the first entry and fills the fields from it.
    lbDBNames->SetItemIndex(0);
    lbDBNamesClick();
  } else {
    // With no entries, activation is disabled and the fields keep what they showed.
    btnActivate->setEnabled(false);
  }
}

void TfmMain::ShowReloadedList(const DatabaseList::Result& result) {
  ShowListEntries();
  // An empty list leaves no entry being entered or shown.
  if (DBCount == 0) lbDBNamesClick();
  // Forces a repaint so the check mark follows the reloaded active index.
  lbDBNames->viewport()->update();
  if (ActiveDBIndex < 0) ShowNoActiveDatabase();
  else if (!result.sameActive)
    SetStatus(vcl::clBlack, Cp("В списке активной отмечена база данных \"") + lbDBNames->Item(ActiveDBIndex) + "\".");
}

void TfmMain::ShowListUnreadable() {
  const int error = DBPathList->LoadError();
  vcl::ShowError(this, Cp("Не удалось прочитать список баз данных:\n\"") + DBPathList->FilePath() + "\"" +
                           ReasonLine(error) + Cp("\n\nФайл не будет изменён, пока его не удастся прочитать."));
  SetStatus(vcl::clMaroon, Cp("Список баз данных недоступен."));
}

void TfmMain::ShowListRefusal(const DatabaseList::Result& result, const AnsiString& more) {
  const AnsiString file = "\n\"" + DBPathList->FilePath() + "\"";
  const AnsiString reread = Cp("\n\nОкно перечитало список из файла, в файл ничего не записано.\nПовторите действие.");
  AnsiString text;
  switch (result.outcome) {
    // A completed change needs no box.
    case DatabaseList::Outcome::Done: return;
    case DatabaseList::Outcome::Full:
      text = Cp("В списке уже ") + std::to_string(kolvar_ini::kMaxPlausibleCount) +
             Cp(" баз данных: больше добавить нельзя.");
      break;
    case DatabaseList::Outcome::TooLarge:
      // Shifting the byte limit right by 20 gives whole megabytes.
      text = Cp("Файл списка баз данных стал бы больше ") + std::to_string(kolvar_ini::kMaxFileBytes >> 20) +
             Cp(" МБ:") + file + Cp("\n\nБаза данных не добавлена.");
      break;
    case DatabaseList::Outcome::Unreadable:
      text = Cp("Не удалось прочитать список баз данных, поэтому он не перезаписан:") + file +
             ReasonLine(result.error) + Cp("\n\nСписок не изменён.");
      break;
    case DatabaseList::Outcome::WriteFailed:
      text =
          Cp("Не удалось записать список баз данных:") + file + ReasonLine(result.error) + Cp("\n\nСписок не изменён.");
      break;
    case DatabaseList::Outcome::Changed:
      text = Cp("Список баз данных был изменён вне этого окна:") + file + reread;
      break;
    case DatabaseList::Outcome::ReadAtLast:
      text = Cp("Список баз данных удалось прочитать только теперь:") + file + reread;
      break;
  }
  // The window shows what the file holds before the box tells so.
  if (result.Reloaded()) ShowReloadedList(result);
  // A plain reload is only a warning. Any other refusal, or one with a caller's note added, is an
  // error.
  if (result.Reloaded() && more.empty()) vcl::ShowWarning(this, text);
  else vcl::ShowError(this, text + more);
}

std::vector<AnsiString> TfmMain::ListedFolders() const {
  std::vector<AnsiString> folders;
  for (int i = 0; DBPathList && i < DBPathList->Count(); ++i)
    folders.push_back(MakeAbsolutePath(DBPathList->At(i).path));
  return folders;
}

// True when any listed folder is the same folder on disk as `folder`, whatever path names it.
bool TfmMain::Listed(const AnsiString& folder) const {
  for (const AnsiString& listed : ListedFolders())
    if (SameFolder(platform::SysPath(listed), platform::SysPath(folder))) return true;
  return false;
}

void TfmMain::ReportInterruptedImport() {
  const InterruptedImport left = FinishInterruptedImport();
  // Nothing to report when no interrupted import was found.
  if (!left.found) return;
  AnsiString text = Cp("Предыдущий импорт базы данных был прерван.");
  if (left.serverEnded) text += Cp("\n\nОставленный им временный сервер БД остановлен.");
  if (!left.incompleteFolder.empty())
    text += Cp("\n\nКонвертация не была завершена: в папке\n\"") + left.incompleteFolder +
            Cp("\"\nосталась незавершённая база данных. Программа её не удаляет;\n"
               "очистите эту папку, прежде чем снова создавать в ней базу данных.");
  // A converted folder already in the list needs no mention.
  if (!left.convertedFolder.empty() && !Listed(left.convertedFolder))
    text += Cp("\n\nКонвертация была завершена, но база данных не добавлена в список.\nОна находится в папке\n\"") +
            left.convertedFolder + Cp("\";\nеё можно добавить в список импортом.");
  vcl::ShowWarning(this, text);
}

void TfmMain::ShowNoActiveDatabase() {
  SetStatus(vcl::clMaroon, Cp("Нет активизированной БД."));
  lblDBSpaceAvailable->setText(QStringLiteral("---"));
  lblDBRecCount->setText(QStringLiteral("---"));
}

void TfmMain::SetStatus(vcl::TColor color, const AnsiString& text) {
  vcl::SetFontColor(lblDBStatus, color);
  lblDBStatus->setText(ToQ(text));
}

void TfmMain::lbDBNamesClick() {
  gbDBParams->setTitle(ToQ(Cp("Параметры выбранной БД")));
  const int index = lbDBNames->ItemIndex();
  // Activation is offered for every entry except the active one.
  btnActivate->setEnabled(index != ActiveDBIndex);
  for (QWidget* field :
       {static_cast<QWidget*>(edDBName), static_cast<QWidget*>(edDBFolder), static_cast<QWidget*>(edReservSpace)})
    vcl::SetBackgroundColor(field, vcl::RGB(244, 244, 244));
  edDBName->setMaxLength(kShownNameLength);
  // No valid selection clears the fields and shows the default reserve of 1024.
  if (index < 0 || index >= DBCount) {
    edDBName->clear();
    edDBFolder->clear();
    edReservSpace->SetValue(1024);
  } else {
    edDBName->setText(ToQ(DBPathList->At(index).name));
    edDBFolder->setText(ToQ(DBPathList->At(index).path));
    edReservSpace->SetText(DBPathList->At(index).sizeText);
  }
  // Back to viewing: the fields are read-only, and the create mode's buttons are hidden and
  // unchecked.
  edDBName->setReadOnly(true);
  edReservSpace->SetReadOnly(true);
  btnDBFolder->setEnabled(false);
  btnCreateDBApply->hide();
  btnCreateDBCancel->hide();
  btnCreateDB->setChecked(false);
}

void TfmMain::lbDBNamesDrawItem(QPainter& canvas, int index, const QRect& rect, vcl::TListBox::DrawState state) {
  // Draws nothing for a negative index.
  if (index < 0) return;
  QFont font = forms::FormFont(10);
  QColor textColor;
  if (state.selected) {
    canvas.fillRect(rect, QColor(52, 131, 218));
    textColor = Qt::white;
  } else {
    canvas.fillRect(rect, Qt::white);
    textColor = Qt::black;
  }
  canvas.setPen(textColor);
  const QString text = ToQ(lbDBNames->Item(index));
  const auto drawAt = [&](int dx, int dy, const QString& s) {
    const QFontMetrics metrics(canvas.font());
    canvas.drawText(rect.left() + dx, rect.top() + dy + metrics.ascent(), s);
  };
  // The active entry gets a bold check mark and its name moves right to make room; other names
  // start at 4.
  if (index == ActiveDBIndex) {
    font.setBold(true);
    canvas.setFont(font);
    drawAt(2, 2, QString(QChar(0x2714)));  // the check mark
    font.setBold(false);
    canvas.setFont(font);
    drawAt(16, 0, text);
  } else {
    canvas.setFont(font);
    drawAt(4, 0, text);
  }
}

bool TfmMain::AcceptFolderName(const AnsiString& folder) {
  // Refused names get an error box and false, so the caller stops before touching the list.
  if (!MyIniCanHoldFolder(folder)) {
    vcl::ShowError(this, Cp("Путь к папке содержит недопустимые символы (кавычки, обратную косую черту или "
                            "управляющие символы):\n\"") +
                             folder + "\"");
    return false;
  }
  // The longest path the file system takes; the list holds no longer one.
  if (platform::SysText(folder).size() > static_cast<std::size_t>(kolvar_ini::kMaxFolderLength)) {
    // The length is counted in the bytes of the system's encoding, the form the file system
    // receives.
    vcl::ShowError(this, Cp("Путь к папке длиннее ") + std::to_string(kolvar_ini::kMaxFolderLength) + Cp(" байт:\n\"") +
                             folder + "\"");
    return false;
  }
  return true;
}

bool TfmMain::CanAddDatabaseEntry(const AnsiString& name, const AnsiString& folder, const AnsiString& sizeText) {
  // Only checks whether the entry could be added; a refusal shows its box here and returns false.
  const DatabaseList::Result result = DBPathList->CanAdd({name, folder, sizeText});
  ShowListRefusal(result);
  return result.Done();
}

bool TfmMain::AddDatabaseEntry(const AnsiString& name, const AnsiString& folder, const AnsiString& sizeText,
                               const AnsiString& refusalNote) {
  const DatabaseList::Result added = DBPathList->Add({name, folder, sizeText});
  // On a refusal the list box is left alone; ShowListRefusal redraws from the file when the list
  // was reread.
  if (!added.Done()) {
    ShowListRefusal(added, refusalNote);
    return false;
  }
  // As the list holds it: as the file reads it back.
  lbDBNames->AddItem(DBPathList->At(DBCount - 1).name);
  // Selects the new last entry and shows its fields.
  lbDBNames->SetItemIndex(lbDBNames->Count() - 1);
  btnActivate->setEnabled(true);
  lbDBNamesClick();
  return true;
}

void TfmMain::FormClose() {
  // The timer is stopped before the list is freed, so it no longer fires once the list is gone.
  KolvarTimer->stop();
  DBPathList.reset();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  // The application object is terminated when one exists; otherwise the Qt event loop is asked to
  // quit.
  if (auto* app = vcl::Application()) app->Terminate();
  else QCoreApplication::quit();
}
