#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace forms {

// The layout of the service window: its components under their names, as the
// form resource creates them.
struct TfmServiceForm {
  QLabel* lblServiceName = nullptr;
  QLabel* lblServiceStatus = nullptr;
  QPushButton* btnServiceInstall = nullptr;
  QPushButton* btnServiceStart = nullptr;
  QPushButton* btnServiceStop = nullptr;
  QPushButton* btnServiceRemove = nullptr;
  QTimer* ServiceTimer = nullptr;  // 500 ms; started by the window

  void setupUi(QWidget* form);
};

}  // namespace forms
