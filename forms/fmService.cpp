/*
 * Builds the fixed 296 by 217 service window, kept above other windows. It holds a name label left
 * empty here, a status label and four buttons stacked top to bottom. It also creates a
 * 500-millisecond timer that is not started here.
 */
#include "forms/fmService.h"

#include "forms/FormUtil.h"

namespace forms {
namespace {

using vcl::ToQ;

// Every button is 273 by 25 at x 11; only y differs, at 66, 103, 139 and 176.
QPushButton* MakeButton(QWidget* form, const char* name, const char* caption, int y) {
  auto* b = Make<QPushButton>(form, name);
  b->setText(ToQ(Cp(caption)));
  b->setGeometry(11, y, 273, 25);
  return b;
}

}  // namespace

void TfmServiceForm::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("fmService"));
  form->setWindowTitle(ToQ(Cp("Служба сервера БД")));
  MakeFixedDialogFrame(form, 296, 217);
  form->setWindowFlag(Qt::WindowStaysOnTopHint);
  form->setFont(FormFont(8));

  lblServiceName = Make<QLabel>(form, "lblServiceName");
  lblServiceName->setGeometry(11, 13, 280, 16);
  lblServiceStatus = Make<QLabel>(form, "lblServiceStatus");
  lblServiceStatus->setText(ToQ(Cp("Статус:")));
  lblServiceStatus->setGeometry(11, 37, 280, 16);

  btnServiceInstall = MakeButton(form, "btnServiceInstall", "Установить службу в системе", 66);
  btnServiceStart = MakeButton(form, "btnServiceStart", "Запустить службу", 103);
  btnServiceStop = MakeButton(form, "btnServiceStop", "Остановить службу", 139);
  btnServiceRemove = MakeButton(form, "btnServiceRemove", "Убрать службу из системы", 176);

  ServiceTimer = new QTimer(form);  // owned by the form
  ServiceTimer->setObjectName(QStringLiteral("ServiceTimer"));
  ServiceTimer->setInterval(500);
}

}  // namespace forms
