#include "diagnostics/Fanalisysdebug.h"

TfmAnalisysDebug* fmAnalisysDebug = nullptr;

TfmAnalisysDebug::TfmAnalisysDebug(QWidget* owner) : QWidget(owner) {
  fmAnalisysDebug = this;
  setObjectName(QStringLiteral("fmAnalisysDebug"));
}

TfmAnalisysDebug::~TfmAnalisysDebug() {
  if (fmAnalisysDebug == this) fmAnalisysDebug = nullptr;
}
