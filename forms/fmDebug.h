#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "platform/vcl/StringGrid.h"

namespace forms {

// The layout of the debug window: its components under their names, as the
// form resource creates them.
struct TfmDebugForm {
  QStatusBar* StatusBar = nullptr;
  QLabel* ChannelStatus[4] = {};  // the status panels of the four channels
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet2 = nullptr;  // "Отладка"
  QWidget* TabSheet3 = nullptr;  // "Производительность"
  QWidget* TabSheet1 = nullptr;  // "Анализ номеров"
  QWidget* TabSheet4 = nullptr;  // "Распознавание"

  QGroupBox* GroupBox2 = nullptr;
  QCheckBox* chbOutNums = nullptr;
  QCheckBox* chbAnalisysDebugInfo = nullptr;
  QCheckBox* chbImagesRec = nullptr;
  QCheckBox* chbInvDirection = nullptr;
  QCheckBox* chbCompareResultNum = nullptr;
  QCheckBox* chbSaveToBMP = nullptr;
  QFrame* Bevel1 = nullptr;
  QCheckBox* chbDebugInfo = nullptr;
  QPushButton* btnClearLog = nullptr;
  QPushButton* btnDBFill = nullptr;
  vcl::TStringGrid* sgDebugInfo = nullptr;

  vcl::TStringGrid* sgPerformInfo = nullptr;

  vcl::TStringGrid* sgAllNums = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* lblSearch = nullptr;
  QLineEdit* edFind = nullptr;
  QPushButton* btnFindNext = nullptr;
  QPushButton* btnManualAnalisys = nullptr;
  QPushButton* btnClear = nullptr;

  QLabel* Label4 = nullptr;
  QCheckBox* chbPlateScaleYEnable = nullptr;
  QLabel* lblCamH = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* edX1 = nullptr;
  QLineEdit* edY1 = nullptr;
  QLineEdit* edX2 = nullptr;
  QLineEdit* edY2 = nullptr;
  QPushButton* btnApplyPlateScaleY = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* edError = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* edRecogThres = nullptr;
  QPushButton* btnApplyRecogThres = nullptr;
  QCheckBox* chbRecogZoneContinueLines = nullptr;
  QLabel* Label7 = nullptr;
  QCheckBox* chbXSymbolAmp = nullptr;
  QCheckBox* chbYSymbolAmp = nullptr;
  QCheckBox* chbZSymbolAmp = nullptr;
  QComboBox* cbXSymbolAmpPosInSeq = nullptr;
  QComboBox* cbYSymbolAmpPosInSeq = nullptr;
  QComboBox* cbZSymbolAmpPosInSeq = nullptr;
  QPushButton* btnApplySymbolAmp = nullptr;

  QTimer* RecogTryTimer = nullptr;  // 1000 ms; started by the window

  void setupUi(QWidget* form);
  // The buttons' glyphs, read from the style when the window is first shown:
  // a hidden window shows none, and reading them costs more than the rest of
  // a button.
  void setupGlyphs(QWidget* form);
};

// The item index of an editable drop-down list: -1 when its text has been
// typed over and names none of its items.
int ComboItemIndex(const QComboBox* box);

}  // namespace forms
