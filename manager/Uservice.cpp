#include "manager/Uservice.h"

TfmService* fmService = nullptr;

TfmService::TfmService(QWidget* owner) : QWidget(owner) {
  fmService = this;
  setObjectName(QStringLiteral("fmService"));
}

TfmService::~TfmService() {
  if (fmService == this) fmService = nullptr;
}
