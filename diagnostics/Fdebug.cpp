#include "diagnostics/Fdebug.h"

TfmDebug* fmDebug = nullptr;

TfmDebug::TfmDebug(QWidget* owner) : QWidget(owner) {
  fmDebug = this;
  setObjectName(QStringLiteral("fmDebug"));
}

TfmDebug::~TfmDebug() {
  if (fmDebug == this) fmDebug = nullptr;
}
