#pragma once

#include <QWidget>
#include <vector>

#include "forms/fmDebug.h"
#include "foundation/Zemtar_showdebug.h"
#include "platform/Cp1251.h"

// The debug window: per-channel statistics, the log grid that the log writer
// echoes into, the list of analysed numbers with its search, the option
// flags of the recognition pipeline and the symbol amplification. Created
// hidden at start-up; its timer and the log echo work while it is hidden.
class TfmDebug : public QWidget, public forms::TfmDebugForm, public DebugLogEcho {
  Q_OBJECT
 public:
  explicit TfmDebug(QWidget* owner = nullptr);
  ~TfmDebug() override;

  void RecogTryTimerTimer();
  void btnClearLogClick();
  void btnClearClick();
  // A new search; `bySender` is true when a change of the search text runs
  // it, which starts it from the newest row again.
  void edFindChange(bool bySender);
  void btnFindNextClick();
  void btnManualAnalisysClick();
  void btnDBFillClick();
  void btnApplySymbolAmpClick();
  void chbOutNumsClick();
  void chbAnalisysDebugInfoClick();
  void chbImagesRecClick();
  void chbInvDirectionClick();
  void chbCompareResultNumClick();
  void chbSaveToBMPClick();
  void chbRecogZoneContinueLinesClick();
  void btnApplyRecogThresClick() {}
  void btnApplyPlateScaleYClick() {}
  void chbPlateScaleYEnableClick() {}

  // Appends a row to the list of analysed numbers; `cells` are written from
  // column 0 on, the columns after them keep what they hold.
  void AppendAllNumsRow(const std::vector<AnsiString>& cells);

  // The log writer's echo into sgDebugInfo.
  bool EchoEnabled() const override;
  void AppendLogRow(const AnsiString& chan, const AnsiString& msg, const AnsiString& type,
                    const AnsiString& time) override;

 protected:
  void showEvent(QShowEvent* event) override;
};

extern TfmDebug* fmDebug;

// The last row of sgDebugInfo and of sgAllNums that a writer filled (0:
// none), the row of the last search hit (0: none), and the flag that
// alternates at every statistics step.
extern int DebugInfoRow;
extern int AllNumsRow;
extern int FindRow;
extern bool BlinkFlag;
