/*
 * Builds the debug window's widgets under the form it is given: four tabs stacked over a status
 * bar with four channel panels, then each tab filled in turn. The first three tabs use box
 * layouts; the recognition tab places its widgets by fixed coordinates. The file-local helpers
 * create a named child through Make, pass the caption through Cp and ToQ, and set the size,
 * columns or items where needed. setupUi must run before setupGlyphs, which only sets the two
 * clear buttons' icons. ComboItemIndex reads back the position boxes that setupUi makes editable.
 */
#include "forms/fmDebug.h"

#include <QBoxLayout>
#include <QStyle>

#include "forms/FormUtil.h"

namespace forms {
namespace {

using vcl::ToQ;

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const char* caption, bool checked) {
  auto* box = Make<QCheckBox>(parent, name);
  box->setText(ToQ(Cp(caption)));
  box->setChecked(checked);
  return box;
}

// Edits are 21 pixels tall at the given position and width; text is the initial content, for
// example "0" for each field of the recognition tab.
QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, int x, int y, int width) {
  auto* edit = Make<QLineEdit>(parent, name);
  edit->setText(ToQ(Cp(text)));
  edit->setGeometry(x, y, width, 21);
  return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = Make<QPushButton>(parent, name);
  button->setText(ToQ(Cp(caption)));
  return button;
}

// A bitmap button that shows only its glyph (set by setupGlyphs).
QPushButton* MakeGlyphButton(QWidget* parent, const char* name) {
  auto* button = Make<QPushButton>(parent, name);
  button->setFixedSize(25, 25);
  return button;
}

// The column count is the number of widths given, and the widths apply left to right: {36, 750,
// 106, 118} makes four columns, column 1 being 750 pixels wide. rows sets the starting row count.
vcl::TStringGrid* MakeGrid(QWidget* parent, const char* name, std::initializer_list<int> widths, int rows) {
  auto* grid = Make<vcl::TStringGrid>(parent, name);
  grid->SetColCount(static_cast<int>(widths.size()));
  grid->SetRowCount(rows);
  int col = 0;
  for (int w : widths) grid->SetColWidth(col++, w);
  return grid;
}

// An editable list of the positions 1, 2 and 3 that never adds typed text as an item (NoInsert),
// so the shown text can match no item at all. index picks the starting item, and the box is 45 by
// 21 pixels at x, y.
QComboBox* MakePositionBox(QWidget* parent, const char* name, int index, int x, int y) {
  auto* box = Make<QComboBox>(parent, name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  box->setCurrentIndex(index);
  box->setGeometry(x, y, 45, 21);
  return box;
}

}  // namespace

// Yields the current index only while the shown text equals that item's text. With items 1, 2, 3,
// index 1 and typed text "7", itemText(1) is "2", so the result is -1. A negative current index
// returns -1 without reading any item. box must not be null.
int ComboItemIndex(const QComboBox* box) {
  const int index = box->currentIndex();
  return index >= 0 && box->itemText(index) == box->currentText() ? index : -1;
}

void TfmDebugForm::setupUi(QWidget* form) {
  form->setObjectName(QStringLiteral("fmDebug"));
  form->setWindowTitle(ToQ(Cp("Окно отладки")));
  form->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  form->resize(1053, 566);
  form->setFont(FormFont(8));
  auto* formLayout = new QVBoxLayout(form);  // owned by the form
  formLayout->setContentsMargins(0, 0, 0, 0);
  formLayout->setSpacing(0);

  // The tabs are added in the order 2, 3, 1, 4, so tab index 0 is TabSheet2 and setCurrentIndex(0)
  // opens on it; the object names do not follow tab positions.
  PageControl1 = Make<QTabWidget>(form, "PageControl1");
  TabSheet2 = Make<QWidget>(PageControl1, "TabSheet2");
  TabSheet3 = Make<QWidget>(PageControl1, "TabSheet3");
  TabSheet1 = Make<QWidget>(PageControl1, "TabSheet1");
  TabSheet4 = Make<QWidget>(PageControl1, "TabSheet4");
  PageControl1->addTab(TabSheet2, ToQ(Cp("Отладка")));
  PageControl1->addTab(TabSheet3, ToQ(Cp("Производительность")));
  PageControl1->addTab(TabSheet1, ToQ(Cp("Анализ номеров")));
  PageControl1->addTab(TabSheet4, ToQ(Cp("Распознавание")));
  PageControl1->setCurrentIndex(0);
  // Stretch 1 gives the tab widget all spare height, so the status bar keeps its natural height.
  formLayout->addWidget(PageControl1, 1);

  StatusBar = Make<QStatusBar>(form, "StatusBar");
  // Four panels named ChannelStatus0 to ChannelStatus3, each with stretch 1, so they share the
  // bar's width equally.
  for (int c = 0; c < 4; ++c) {
    const std::string name = "ChannelStatus" + std::to_string(c);
    ChannelStatus[c] = Make<QLabel>(StatusBar, name.c_str());
    StatusBar->addWidget(ChannelStatus[c], 1);
  }
  formLayout->addWidget(StatusBar);

  // "Отладка": the option boxes above the log grid.
  auto* debugPage = new QVBoxLayout(TabSheet2);  // owned by the page
  debugPage->setContentsMargins(0, 0, 0, 0);
  GroupBox2 = Make<QGroupBox>(TabSheet2, "GroupBox2");
  // The fixed 209-pixel height stops the option box from growing; the log grid below takes the
  // rest of the page through its stretch of 1.
  GroupBox2->setFixedHeight(209);
  debugPage->addWidget(GroupBox2);
  auto* options = new QVBoxLayout(GroupBox2);  // owned by the group box
  chbOutNums = MakeCheckBox(GroupBox2, "chbOutNums", "Вывод номеров", true);
  chbAnalisysDebugInfo = MakeCheckBox(GroupBox2, "chbAnalisysDebugInfo", "Показывать работу алгоритма анализа", false);
  chbImagesRec = MakeCheckBox(GroupBox2, "chbImagesRec", "Запись каждого распознаваемого изображения", false);
  chbInvDirection = MakeCheckBox(GroupBox2, "chbInvDirection", "Инвертировать направление", false);
  chbCompareResultNum =
      MakeCheckBox(GroupBox2, "chbCompareResultNum", "Сверять со списком результирующий номер", false);
  chbSaveToBMP = MakeCheckBox(GroupBox2, "chbSaveToBMP", "Сохранять изображения в BMP-формате", false);
  for (QCheckBox* box :
       {chbOutNums, chbAnalisysDebugInfo, chbImagesRec, chbInvDirection, chbCompareResultNum, chbSaveToBMP})
    options->addWidget(box);
  // The stretch pushes the bevel and the button strip to the bottom of the box, below the six
  // check boxes.
  options->addStretch();
  Bevel1 = Make<QFrame>(GroupBox2, "Bevel1");
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  options->addWidget(Bevel1);
  auto* strip = new QHBoxLayout();  // owned by `options` once added
  options->addLayout(strip);
  chbDebugInfo = MakeCheckBox(GroupBox2, "chbDebugInfo", "Вывод отладочной информации в таблицу", true);
  btnDBFill = MakeButton(GroupBox2, "btnDBFill", "Заполнить БД");
  btnClearLog = MakeGlyphButton(GroupBox2, "btnClearLog");
  strip->addWidget(chbDebugInfo);
  strip->addSpacing(24);
  strip->addWidget(btnDBFill);
  strip->addStretch();
  strip->addWidget(btnClearLog);
  sgDebugInfo = MakeGrid(TabSheet2, "sgDebugInfo", {36, 750, 106, 118}, 2);
  sgDebugInfo->SetDefaultRowHeight(18);
  debugPage->addWidget(sgDebugInfo, 1);

  // "Производительность": the statistics grid.
  sgPerformInfo = MakeGrid(TabSheet3, "sgPerformInfo", {263, 27, 27, 26, 26, 38, 15}, 11);
  // The statistics tab has no layout, so this grid keeps its 437 by 286 rectangle at 3, 3 whatever
  // the window size. It has seven columns and eleven rows, and selection is turned off.
  sgPerformInfo->setGeometry(3, 3, 437, 286);
  sgPerformInfo->setSelectionMode(QAbstractItemView::NoSelection);

  // "Анализ номеров": the analysed numbers above the search panel.
  auto* numbersPage = new QVBoxLayout(TabSheet1);  // owned by the page
  numbersPage->setContentsMargins(0, 0, 0, 0);
  numbersPage->setSpacing(0);
  sgAllNums = MakeGrid(TabSheet1, "sgAllNums", {416, 112, 79, 70}, 2);
  sgAllNums->SetDefaultRowHeight(18);
  sgAllNums->SetRangeSelect(true);
  numbersPage->addWidget(sgAllNums, 1);
  Panel1 = Make<QFrame>(TabSheet1, "Panel1");
  // The search panel keeps 35 pixels; the number grid above takes the rest through its stretch of
  // 1.
  Panel1->setFixedHeight(35);
  numbersPage->addWidget(Panel1);
  auto* search = new QHBoxLayout(Panel1);  // owned by the panel
  search->setContentsMargins(8, 4, 8, 4);
  lblSearch = Make<QLabel>(Panel1, "lblSearch");
  lblSearch->setText(ToQ(Cp("Поиск:")));
  edFind = Make<QLineEdit>(Panel1, "edFind");
  edFind->setFixedWidth(304);
  btnFindNext = MakeButton(Panel1, "btnFindNext", "Далее");
  btnManualAnalisys = MakeButton(Panel1, "btnManualAnalisys", "Ввод номеров для анализа");
  btnClear = MakeGlyphButton(Panel1, "btnClear");
  search->addWidget(lblSearch);
  search->addWidget(edFind);
  search->addWidget(btnFindNext);
  search->addSpacing(16);
  search->addWidget(btnManualAnalisys);
  search->addStretch();
  search->addWidget(btnClear);

  // "Распознавание".
  Label4 = MakeLabel(TabSheet4, "Label4", "X=A*Y+B:", 12, 14);
  chbPlateScaleYEnable = MakeCheckBox(TabSheet4, "chbPlateScaleYEnable", "Включить контроль размера номера", false);
  chbPlateScaleYEnable->move(100, 11);
  chbPlateScaleYEnable->adjustSize();
  lblCamH = MakeLabel(TabSheet4, "lblCamH", "X1:", 12, 43);
  edX1 = MakeEdit(TabSheet4, "edX1", "0", 36, 40, 60);
  Label1 = MakeLabel(TabSheet4, "Label1", "Y1:", 106, 43);
  edY1 = MakeEdit(TabSheet4, "edY1", "0", 130, 40, 60);
  Label2 = MakeLabel(TabSheet4, "Label2", "X2:", 200, 43);
  edX2 = MakeEdit(TabSheet4, "edX2", "0", 224, 40, 60);
  Label3 = MakeLabel(TabSheet4, "Label3", "Y2:", 294, 43);
  edY2 = MakeEdit(TabSheet4, "edY2", "0", 318, 40, 60);
  btnApplyPlateScaleY = MakeButton(TabSheet4, "btnApplyPlateScaleY", "Применить");
  btnApplyPlateScaleY->setGeometry(390, 38, 90, 25);
  btnApplyPlateScaleY->setEnabled(false);
  Label6 = MakeLabel(TabSheet4, "Label6", "Error:", 12, 73);
  edError = MakeEdit(TabSheet4, "edError", "0", 50, 70, 60);
  Label5 = MakeLabel(TabSheet4, "Label5", "Порог вероятности определения символов в номере (в процентах):", 12, 113);
  // x comes from Label5's geometry at this point, 8 pixels past its right edge, so the edit
  // follows the long caption. The apply button then sits 70 pixels right of the edit's x: its
  // 60-pixel width plus a 10-pixel gap.
  edRecogThres = MakeEdit(TabSheet4, "edRecogThres", "0", Label5->x() + Label5->width() + 8, 110, 60);
  btnApplyRecogThres = MakeButton(TabSheet4, "btnApplyRecogThres", "Применить");
  btnApplyRecogThres->setGeometry(edRecogThres->x() + 70, 108, 90, 25);
  chbRecogZoneContinueLines = MakeCheckBox(TabSheet4, "chbRecogZoneContinueLines",
                                           "Продолжать линии на краях трапенцевидной зоны распознавания", true);
  chbRecogZoneContinueLines->move(12, 146);
  chbRecogZoneContinueLines->adjustSize();
  Label7 = MakeLabel(TabSheet4, "Label7", "Вертикальное/горизонтальное усиление символов:", 12, 183);
  chbXSymbolAmp = MakeCheckBox(TabSheet4, "chbXSymbolAmp", "X", false);
  chbXSymbolAmp->setGeometry(12, 205, 36, 21);
  // Each axis has a check box at x 12, 112 or 212 and a position box 38 pixels to its right. The
  // starting indices 0, 1 and 2 show X as 1, Y as 2 and Z as 3.
  cbXSymbolAmpPosInSeq = MakePositionBox(TabSheet4, "cbXSymbolAmpPosInSeq", 0, 50, 205);
  chbYSymbolAmp = MakeCheckBox(TabSheet4, "chbYSymbolAmp", "Y", false);
  chbYSymbolAmp->setGeometry(112, 205, 36, 21);
  cbYSymbolAmpPosInSeq = MakePositionBox(TabSheet4, "cbYSymbolAmpPosInSeq", 1, 150, 205);
  chbZSymbolAmp = MakeCheckBox(TabSheet4, "chbZSymbolAmp", "Z", false);
  chbZSymbolAmp->setGeometry(212, 205, 36, 21);
  cbZSymbolAmpPosInSeq = MakePositionBox(TabSheet4, "cbZSymbolAmpPosInSeq", 2, 250, 205);
  btnApplySymbolAmp = MakeButton(TabSheet4, "btnApplySymbolAmp", "Применить");
  btnApplySymbolAmp->setGeometry(312, 203, 90, 25);

  // The timer gets its name and a 1000-millisecond interval but is not started here.
  RecogTryTimer = new QTimer(form);  // owned by the form
  RecogTryTimer->setObjectName(QStringLiteral("RecogTryTimer"));
  RecogTryTimer->setInterval(1000);
}

void TfmDebugForm::setupGlyphs(QWidget* form) {
  // An icon already on btnClearLog means the glyphs were set, so every later call returns at once.
  // Both buttons are set together, so checking one is enough. setupUi must have run first, or the
  // button pointers are null.
  if (!btnClearLog->icon().isNull()) return;
  // Both clear buttons carry one glyph, read once.
  const QIcon clearGlyph = form->style()->standardIcon(QStyle::SP_DialogResetButton);
  btnClearLog->setIcon(clearGlyph);
  btnClear->setIcon(clearGlyph);
}

}  // namespace forms
