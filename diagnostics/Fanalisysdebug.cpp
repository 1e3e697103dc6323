/*
 * Builds the number analysis window and registers it as the global fmAnalisysDebug. Its button
 * replays the memo's lines through channel 0's analysis and appends each produced row to the debug
 * window, provided that window exists.
 */
#include "diagnostics/Fanalisysdebug.h"

#include "diagnostics/Fanalisysdebug_analysis.h"
#include "diagnostics/Fdebug.h"
#include "foundation/Zemtar_init.h"
#include "platform/vcl/QtText.h"

TfmAnalisysDebug* fmAnalisysDebug = nullptr;

TfmAnalisysDebug::TfmAnalisysDebug(QWidget* owner) : QWidget(owner) {
  fmAnalisysDebug = this;
  setupUi(this);
  connect(btnAnalisys, &QPushButton::clicked, this, [this] { btnAnalisysClick(); });
}

TfmAnalisysDebug::~TfmAnalisysDebug() {
  // Clears the global only while it still points at this window, so a window that replaced it
  // stays registered.
  if (fmAnalisysDebug == this) fmAnalisysDebug = nullptr;
}

std::vector<AnsiString> TfmAnalisysDebug::Lines() const {
  std::vector<AnsiString> lines;
  const QString text = mNums->toPlainText();
  // An empty memo gives no lines rather than one empty line.
  if (text.isEmpty()) return lines;
  // The text is split at every newline, so a trailing newline adds a last empty line.
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(vcl::FromQ(line));
  return lines;
}

void TfmAnalisysDebug::btnAnalisysClick() {
  if (!RecogChan.Built()) return;  // only between the units' start-up and exit
  number_analysis::Replay(RecogChan[0], Lines(), [](const std::vector<AnsiString>& cells) {
    if (fmDebug) fmDebug->AppendAllNumsRow(cells);
  });
}
