/*
 * Builds the filler's fixed-size window at absolute coordinates: the record count, the sample
 * folder and the fill button, kept above other windows.
 */
#include "forms/fmDBFiller.h"

#include "forms/FormUtil.h"

namespace forms {

using vcl::ToQ;

void TfmDBFillerForm::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("fmDBFiller"));
  form->setWindowTitle(ToQ(Cp("Заполнение БД Zemtar случайными данными")));
  MakeFixedDialogFrame(form, 551, 85);
  form->setWindowFlag(Qt::WindowStaysOnTopHint);
  form->setFont(FormFont(8));

  lblRecCount = MakeLabel(form, "lblRecCount", "Количество:", 10, 11);
  edRecCount = Make<vcl::TCSpinEdit>(form, "edRecCount");
  edRecCount->setGeometry(79, 8, 65, 22);
  // Starts at 0 records to write.
  edRecCount->SetValue(0);
  lblImgsFolder = MakeLabel(form, "lblImgsFolder", "Папка с изображениями:", 154, 11);
  edImgsPath = Make<QLineEdit>(form, "edImgsPath");
  edImgsPath->setGeometry(287, 8, 250, 21);
  btnFill = Make<QPushButton>(form, "btnFill");
  btnFill->setText(ToQ(Cp("Заполнить")));
  btnFill->setGeometry(200, 44, 105, 25);

  // Called after the fixed 551 by 85 size is set, so the half-size offset uses the final size.
  CenterOnScreen(form);
}

}  // namespace forms
