#pragma once

#include <QWidget>

class TfmDebug : public QWidget {
  Q_OBJECT
 public:
  explicit TfmDebug(QWidget* owner = nullptr);
  ~TfmDebug() override;
};

extern TfmDebug* fmDebug;
