#pragma once

#include <QWidget>

class TfmAnalisysDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TfmAnalisysDebug(QWidget* owner = nullptr);
  ~TfmAnalisysDebug() override;
};

extern TfmAnalisysDebug* fmAnalisysDebug;
