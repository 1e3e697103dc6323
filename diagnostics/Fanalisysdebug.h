#pragma once

#include <QWidget>
#include <vector>

#include "forms/fmAnalisysDebug.h"
#include "platform/Cp1251.h"

// The number analysis window: replays the typed recognition results through
// the number analysis of the first channel and shows every step in the debug
// window's list of analysed numbers. Created hidden at start-up; closing it
// only hides it.
class TfmAnalisysDebug : public QWidget, public forms::TfmAnalisysDebugForm {
  Q_OBJECT
 public:
  explicit TfmAnalisysDebug(QWidget* owner = nullptr);
  ~TfmAnalisysDebug() override;

  void btnAnalisysClick();

  // The memo's lines in code page 1251.
  std::vector<AnsiString> Lines() const;
};

extern TfmAnalisysDebug* fmAnalisysDebug;
