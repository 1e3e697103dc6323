/*
 * Runs the debug window. The constructor wires every control to its handler, writes the grid
 * headers and the statistics grid's row captions, registers the window as the log echo and starts
 * the timer. Each timer tick hands the work to debug_stats::StatisticsStep and copies the returned
 * cells and channel texts into the window. Log lines and analysed numbers go through AppendRow,
 * whose row counters live in the globals below. The search walks sgAllNums upwards from FindRow.
 */
#include "diagnostics/Fdebug.h"

#include "diagnostics/Fanalisysdebug.h"
#include "diagnostics/Fdb_filler.h"
#include "diagnostics/Fdebug_search.h"
#include "diagnostics/Fdebug_stats.h"
#include "diagnostics/Fdebug_symbolamp.h"
#include "forms/FormUtil.h"
#include "foundation/Zemtar_init.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FindForm.h"
#include "platform/vcl/QtText.h"

// Set by the constructor; the destructor clears it only if it still points at that window.
TfmDebug* fmDebug = nullptr;
int DebugInfoRow = 0;
int AllNumsRow = 0;
int FindRow = 0;
bool BlinkFlag = false;

namespace {

using vcl::ToQ;

// Writes only as many columns as `cells` holds, starting at column 0; the columns after them keep
// their text.
void SetCells(vcl::TStringGrid* grid, int row, const std::vector<AnsiString>& cells) {
  for (std::size_t col = 0; col < cells.size(); ++col) grid->SetCells(static_cast<int>(col), row, cells[col]);
}

// A writer's row: the counter moves on, the grid grows by a row when the
// counter passes its last row, and the last row is selected.
void AppendRow(vcl::TStringGrid* grid, int& counter, const std::vector<AnsiString>& cells) {
  // The counter moves first, so the first row written is row 1, just under the header.
  ++counter;
  // After ClearGrid the grid has 2 rows and the counter is 0. The first append makes the counter
  // 1, which is not above 1, so it reuses the empty row 1. The next one makes it 2, which is above
  // 1, so the grid grows to 3 rows.
  if (counter > grid->RowCount() - 1) grid->SetRowCount(grid->RowCount() + 1);
  SetCells(grid, counter, cells);
  // Selects the grid's last row, which is the row just written as long as the counter tracks the
  // grid.
  grid->SetRow(grid->RowCount() - 1);
}

// Back to the header and one empty row.
void ClearGrid(vcl::TStringGrid* grid, int& counter) {
  counter = 0;
  // Any rows below row 1 are dropped. Row 1 stays, so its first four columns are blanked.
  grid->SetRowCount(2);
  SetCells(grid, 1, {"", "", "", ""});
}

void SetHeader(vcl::TStringGrid* grid, const std::vector<const char*>& captions) {
  for (std::size_t col = 0; col < captions.size(); ++col) grid->SetCells(static_cast<int>(col), 0, Cp(captions[col]));
}

}  // namespace

TfmDebug::TfmDebug(QWidget* owner) : QWidget(owner) {
  // Set before setupUi, so the global is live while the controls are built.
  fmDebug = this;
  setupUi(this);
  // If no "fmMain" window is found, CenterOnWidget gets null and centres on the screen.
  forms::CenterOnWidget(this, vcl::FindForm("fmMain"));

  connect(RecogTryTimer, &QTimer::timeout, this, [this] { RecogTryTimerTimer(); });
  connect(btnClearLog, &QPushButton::clicked, this, [this] { btnClearLogClick(); });
  connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
  connect(edFind, &QLineEdit::textChanged, this, [this] { edFindChange(true); });
  connect(btnFindNext, &QPushButton::clicked, this, [this] { btnFindNextClick(); });
  connect(btnManualAnalisys, &QPushButton::clicked, this, [this] { btnManualAnalisysClick(); });
  connect(btnDBFill, &QPushButton::clicked, this, [this] { btnDBFillClick(); });
  connect(btnApplySymbolAmp, &QPushButton::clicked, this, [this] { btnApplySymbolAmpClick(); });
  connect(chbOutNums, &QCheckBox::clicked, this, [this] { chbOutNumsClick(); });
  connect(chbAnalisysDebugInfo, &QCheckBox::clicked, this, [this] { chbAnalisysDebugInfoClick(); });
  connect(chbImagesRec, &QCheckBox::clicked, this, [this] { chbImagesRecClick(); });
  connect(chbInvDirection, &QCheckBox::clicked, this, [this] { chbInvDirectionClick(); });
  connect(chbCompareResultNum, &QCheckBox::clicked, this, [this] { chbCompareResultNumClick(); });
  connect(chbSaveToBMP, &QCheckBox::clicked, this, [this] { chbSaveToBMPClick(); });
  connect(chbRecogZoneContinueLines, &QCheckBox::clicked, this, [this] { chbRecogZoneContinueLinesClick(); });
  connect(btnApplyRecogThres, &QPushButton::clicked, this, [this] { btnApplyRecogThresClick(); });
  connect(btnApplyPlateScaleY, &QPushButton::clicked, this, [this] { btnApplyPlateScaleYClick(); });
  connect(chbPlateScaleYEnable, &QCheckBox::clicked, this, [this] { chbPlateScaleYEnableClick(); });

  SetHeader(sgDebugInfo, {"Кан.", "Отладочное cообщение", "Тип сообщения", "Дата/Время"});
  SetHeader(sgAllNums, {"Номер", "Дата", "Время", "№ в кадре"});
  // Columns 1 to 4 are the channels, and columns 5 and 6 are the ones debug_stats writes its
  // totals into.
  SetHeader(sgPerformInfo, {"", "1", "2", "3", "4", "Сумма", "E"});
  const char* rowNames[] = {"Получено всего кадров по сети/сек.",   "Распакованных из JPEG/сек. (Поток 1)",
                            "Распакованных из JPEG/сек. (Поток 2)", "Распакованных из JPEG/сек. (Поток 3)",
                            "Распакованных из JPEG/сек. (Поток 4)", "Попыток распознания/сек. (Поток 1)",
                            "Попыток распознания/сек. (Поток 2)",   "Попыток распознания/сек. (Поток 3)",
                            "Попыток распознания/сек. (Поток 4)",   "Из них успешно распознано/сек."};
  // Captions for rows 1 to 10; row 10 is the recognitions row that debug_stats marks separately.
  for (int row = 1; row <= 10; ++row) sgPerformInfo->SetCells(0, row, Cp(rowNames[row - 1]));

  // From here on the log writer calls EchoEnabled and AppendLogRow on this window; the destructor
  // undoes this.
  SetDebugLogEcho(this);
  // Started here rather than on show, so counters are reset every tick even while the window is
  // hidden.
  RecogTryTimer->start();
}

TfmDebug::~TfmDebug() {
  // Unregistered before the grids are destroyed, so the log writer cannot echo into a dead window.
  SetDebugLogEcho(nullptr);
  if (fmDebug == this) fmDebug = nullptr;
}

void TfmDebug::showEvent(QShowEvent* event) {
  setupGlyphs(this);
  QWidget::showEvent(event);
}

void TfmDebug::RecogTryTimerTimer() {
  if (!RecogChan.Built()) return;  // only between the units' start-up and exit
  // The step inverts BlinkFlag and zeroes every channel's counters. When hidden it returns no
  // cells, but it still returns the status texts.
  const debug_stats::Tick tick = debug_stats::StatisticsStep(BlinkFlag, isVisible());
  for (const debug_stats::Cell& cell : tick.cells) sgPerformInfo->SetCells(cell.col, cell.row, cell.text);
  for (int c = 0; c < ChannelCount; ++c) {
    // Only channels with a status text are updated; the labels of the others keep their last text.
    if (const auto& text = tick.status[static_cast<std::size_t>(c)]) ChannelStatus[c]->setText(ToQ(*text));
  }
}

void TfmDebug::btnClearLogClick() { ClearGrid(sgDebugInfo, DebugInfoRow); }

void TfmDebug::btnClearClick() { ClearGrid(sgAllNums, AllNumsRow); }

void TfmDebug::edFindChange(bool bySender) {
  const AnsiString text = vcl::FromQ(edFind->text());
  // An empty search text resets the hit, so the next search starts again from the last row.
  if (text.empty()) {
    FindRow = 0;
    return;
  }
  if (bySender) FindRow = 0;
  const auto cell = [this](int col, int row) { return sgAllNums->Cells(col, row); };
  // After the topmost hit, the result is 0. The next press then starts from the last row again, so
  // repeated presses cycle through the hits. For example, with rows 1 to 5 and a hit at 3, the
  // next search begins at row 2.
  FindRow = debug_search::FindNextRow(cell, sgAllNums->RowCount(), text, FindRow);
  if (FindRow != 0) sgAllNums->SetRow(FindRow);
}

void TfmDebug::btnFindNextClick() { edFindChange(false); }

void TfmDebug::btnManualAnalisysClick() {
  // Nothing is shown while the analysis window does not exist.
  if (fmAnalisysDebug) fmAnalisysDebug->show();
}

void TfmDebug::btnDBFillClick() {
  if (fmDBFiller) fmDBFiller->show();
}

void TfmDebug::btnApplySymbolAmpClick() {
  const int position[3] = {forms::ComboItemIndex(cbXSymbolAmpPosInSeq), forms::ComboItemIndex(cbYSymbolAmpPosInSeq),
                           forms::ComboItemIndex(cbZSymbolAmpPosInSeq)};
  const bool enabled[3] = {chbXSymbolAmp->isChecked(), chbYSymbolAmp->isChecked(), chbZSymbolAmp->isChecked()};
  const auto seq = debug_symbolamp::BuildSequence(position, enabled);
  // Refused when any two axes share a position or a position is out of range; nothing is sent.
  if (!seq) {
    vcl::ShowWarning(this, Cp("Выберите для осей X, Y и Z три разные позиции (1, 2 и 3)."));
    return;
  }
  // The warning check runs first, so a bad choice is reported even before the channels exist.
  if (!RecogChan.Built()) return;
  for (int c = 0; c < ChannelCount; ++c) {
    // Every maker of every channel gets the same sequence.
    for (Lp_Maker& maker : RecogChan[c].Makers)
      maker.SetSymbolAmp(seq->axis[0], seq->on[0], seq->axis[1], seq->on[1], seq->axis[2], seq->on[2]);
  }
}

void TfmDebug::chbOutNumsClick() { OutNums = chbOutNums->isChecked(); }

void TfmDebug::chbAnalisysDebugInfoClick() {
  AnalisysDebugInfo = chbAnalisysDebugInfo->isChecked();
  // Also switches the page control to its third page.
  PageControl1->setCurrentIndex(2);
}

void TfmDebug::chbImagesRecClick() { ImagesRec = chbImagesRec->isChecked(); }
void TfmDebug::chbInvDirectionClick() { InvDirection = chbInvDirection->isChecked(); }
void TfmDebug::chbCompareResultNumClick() { CompareResultNum = chbCompareResultNum->isChecked(); }
void TfmDebug::chbSaveToBMPClick() { SaveToBMP = chbSaveToBMP->isChecked(); }
void TfmDebug::chbRecogZoneContinueLinesClick() { RecogZoneContinueLines = chbRecogZoneContinueLines->isChecked(); }

void TfmDebug::AppendAllNumsRow(const std::vector<AnsiString>& cells) { AppendRow(sgAllNums, AllNumsRow, cells); }

// Read from the checkbox on each call, so unchecking it stops the echo at once.
bool TfmDebug::EchoEnabled() const { return chbDebugInfo->isChecked(); }

void TfmDebug::AppendLogRow(const AnsiString& chan, const AnsiString& msg, const AnsiString& type,
                            const AnsiString& time) {
  AppendRow(sgDebugInfo, DebugInfoRow, {chan, msg, type, time});
}
