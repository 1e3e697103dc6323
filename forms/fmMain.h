/*
 * Declares the main window's components as pointers, all null until setupUi creates them under the
 * form it is given, plus the painted tool-bar images that setupUi also fills.
 */
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVector>

#include "platform/vcl/Gauge.h"
#include "platform/vcl/ListBox.h"
#include "platform/vcl/SpinEdit.h"
#include "platform/vcl/ToolBar.h"

namespace forms {

// The layout of the main window: its components under their names, as the
// form resource creates them.
struct TfmMainForm {
  vcl::TToolBar* DBToolBar = nullptr;
  QToolButton* btnActivate = nullptr;
  // Checkable, so it can stay pressed while a new database is entered.
  QToolButton* btnCreateDB = nullptr;
  QToolButton* btnDeleteDB = nullptr;
  QToolButton* btnImportDB = nullptr;
  QToolButton* btnService = nullptr;
  QFrame* DBPanel = nullptr;
  QLabel* Label3 = nullptr;
  vcl::TListBox* lbDBNames = nullptr;
  QGroupBox* gbDBParams = nullptr;
  QLabel* lblDBName = nullptr;
  QLineEdit* edDBName = nullptr;
  QLabel* lblPathToDB = nullptr;
  QLineEdit* edDBFolder = nullptr;
  QToolButton* btnDBFolder = nullptr;
  QLabel* lblReservSpace = nullptr;
  QLabel* lblReservSpaceUnit = nullptr;
  // Read-only; 128 to 2147483647 in steps of 32.
  vcl::TCSpinEdit* edReservSpace = nullptr;
  QPushButton* btnCreateDBApply = nullptr;
  QPushButton* btnCreateDBCancel = nullptr;
  QFrame* DBStatusPanel = nullptr;
  QLabel* lblDBStatus = nullptr;
  // Its maximum of 492 equals its width in pixels.
  vcl::TCGauge* pbDBSpace = nullptr;
  QLabel* lblDBSpaceAvailable = nullptr;
  QLabel* lblDBRecCount = nullptr;
  QTimer* KolvarTimer = nullptr;
  QVector<QImage> ImageListDB;  // 24 x 24 tool-bar images

  void setupUi(QWidget* form);
};

}  // namespace forms
