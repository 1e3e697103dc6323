#include "manager/Umain.h"

#include <QCloseEvent>
#include <QPainter>

#include "forms/FormUtil.h"
#include "manager/ImportRecord.h"
#include "manager/KolvarIni.h"
#include "manager/Kolvar_misc.h"
#include "manager/MyIniBackup.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/QtText.h"

TfmMain* fmMain = nullptr;
std::unique_ptr<platform::TStringList> DBPathList;
int DBCount = 0;
int ActiveDBIndex = -1;

using vcl::ToQ;

TfmMain::TfmMain(QWidget* owner) : QWidget(owner) {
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

  DBPathList = std::make_unique<platform::TStringList>();
  LoadDatabaseList();
  RestoreMyIniLeftByImport();
  ReportInterruptedImport();
  StartupServiceCheck();
  if (ActiveDBIndex >= 0) ReactivateAtStartup();
  else ShowNoActiveDatabase();
  // The log writer's lock (LogCS) lives for the whole run; nothing to create.
}

TfmMain::~TfmMain() {
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::LoadDatabaseList() {
  const kolvar_ini::Contents list = kolvar_ini::Read(kolvar_ini::Path());
  DBCount = list.count;
  ActiveDBIndex = list.activeIndex;
  for (const auto& entry : list.entries) {
    lbDBNames->AddItem(entry.name);
    edReservSpace->SetValue(entry.reservedSpace);  // raises a size below 128 to 128
    DBPathList->Add(entry.path + "=" + edReservSpace->Text());
  }
  if (DBCount != 0) {
    lbDBNames->SetItemIndex(0);
    lbDBNamesClick();
  } else {
    btnActivate->setEnabled(false);
  }
}

void TfmMain::ReportInterruptedImport() {
  const InterruptedImport left = FinishInterruptedImport();
  if (!left.found) return;
  AnsiString text = Cp("Предыдущий импорт базы данных был прерван.");
  if (left.serverEnded) text += Cp("\n\nОставленный им временный сервер БД остановлен.");
  if (!left.incompleteFolder.empty())
    text += Cp("\n\nКонвертация не была завершена: в папке\n\"") + left.incompleteFolder +
            Cp("\"\nосталась незавершённая база данных. Программа её не удаляет;\n"
               "очистите эту папку, прежде чем снова создавать в ней базу данных.");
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
  btnActivate->setEnabled(index != ActiveDBIndex);
  for (QWidget* field :
       {static_cast<QWidget*>(edDBName), static_cast<QWidget*>(edDBFolder), static_cast<QWidget*>(edReservSpace)})
    vcl::SetBackgroundColor(field, vcl::RGB(244, 244, 244));
  if (index < 0 || index >= DBPathList->Count()) {
    edDBName->clear();
    edDBFolder->clear();
    edReservSpace->SetValue(1024);
  } else {
    edDBName->setText(ToQ(lbDBNames->Item(index)));
    edDBFolder->setText(ToQ(DBPathList->Names(index)));
    edReservSpace->SetText(DBPathList->ValueFromIndex(index));
  }
  edDBName->setReadOnly(true);
  edReservSpace->SetReadOnly(true);
  btnDBFolder->setEnabled(false);
  btnCreateDBApply->hide();
  btnCreateDBCancel->hide();
  btnCreateDB->setChecked(false);
}

void TfmMain::lbDBNamesDrawItem(QPainter& canvas, int index, const QRect& rect, vcl::TListBox::DrawState state) {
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
  if (MyIniCanHoldFolder(folder)) return true;
  vcl::ShowError(this, Cp("Путь к папке содержит недопустимые символы (кавычки, обратную косую черту или "
                          "управляющие символы):\n\"") +
                           folder + "\"");
  return false;
}

void TfmMain::AddDatabaseEntry(const AnsiString& name, const AnsiString& folder, const AnsiString& sizeText) {
  lbDBNames->AddItem(name);
  lbDBNames->SetItemIndex(lbDBNames->Count() - 1);
  DBPathList->Add(folder + "=" + sizeText);
  btnActivate->setEnabled(true);
  ++DBCount;
  const int index = lbDBNames->ItemIndex();
  kolvar_ini::WriteNewEntry(kolvar_ini::Path(), DBCount, index, {lbDBNames->Item(index), DBPathList->Names(index), 0},
                            DBPathList->ValueFromIndex(index));
  lbDBNamesClick();
}

void TfmMain::FormClose() {
  KolvarTimer->stop();
  DBPathList.reset();
}

void TfmMain::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  if (auto* app = vcl::Application()) app->Terminate();
  else QCoreApplication::quit();
}
