#include "diagnostics/Fdb_filler.h"

TfmDBFiller* fmDBFiller = nullptr;

TfmDBFiller::TfmDBFiller(QWidget* owner) : QWidget(owner) {
  fmDBFiller = this;
  setObjectName(QStringLiteral("fmDBFiller"));
}

TfmDBFiller::~TfmDBFiller() {
  if (fmDBFiller == this) fmDBFiller = nullptr;
}
