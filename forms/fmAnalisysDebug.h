#pragma once

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

namespace forms {

// The layout of the number analysis window: its components under their
// names, as the form resource creates them.
struct TfmAnalisysDebugForm {
  QPlainTextEdit* mNums = nullptr;  // one recognition result per line
  QFrame* Panel1 = nullptr;
  QPushButton* btnAnalisys = nullptr;

  void setupUi(QWidget* form);
};

}  // namespace forms
