/*
 * Builds the analysis window as a zero-margin vertical layout. The text editor takes all spare
 * height above a fixed 36-pixel panel, which holds the analysis button at fixed coordinates.
 */
#include "forms/fmAnalisysDebug.h"

#include <QVBoxLayout>

#include "forms/FormUtil.h"

namespace forms {

void TfmAnalisysDebugForm::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("fmAnalisysDebug"));
  form->setWindowTitle(vcl::ToQ(Cp("Ввод номеров для анализа")));
  form->setWindowFlags(Qt::Window);
  form->resize(241, 356);
  form->setFont(FormFont(8));
  auto* layout = new QVBoxLayout(form);  // owned by the form
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  mNums = Make<QPlainTextEdit>(form, "mNums");
  // Each line the operator sees is one line of the analysis.
  mNums->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Stretch 1 lets the editor grow when the window is resized, while the panel keeps its height.
  layout->addWidget(mNums, 1);

  Panel1 = Make<QFrame>(form, "Panel1");
  Panel1->setFixedHeight(36);
  Panel1->setFrameStyle(QFrame::NoFrame);
  layout->addWidget(Panel1);
  btnAnalisys = Make<QPushButton>(Panel1, "btnAnalisys");
  btnAnalisys->setText(vcl::ToQ(Cp("Анализ")));
  btnAnalisys->setFont(FormFont(8, true));
  btnAnalisys->setGeometry(48, 6, 145, 25);
}

}  // namespace forms
