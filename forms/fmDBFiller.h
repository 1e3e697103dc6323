#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/vcl/SpinEdit.h"

namespace forms {

// The layout of the test-data filler: its components under their names, as
// the form resource creates them.
struct TfmDBFillerForm {
  QLabel* lblRecCount = nullptr;
  vcl::TCSpinEdit* edRecCount = nullptr;  // the records still to write
  QLabel* lblImgsFolder = nullptr;
  QLineEdit* edImgsPath = nullptr;  // the folder of the sample images
  QPushButton* btnFill = nullptr;

  void setupUi(QWidget* form);
};

}  // namespace forms
