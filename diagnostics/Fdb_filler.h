#pragma once

#include <QWidget>

class TfmDBFiller : public QWidget {
  Q_OBJECT
 public:
  explicit TfmDBFiller(QWidget* owner = nullptr);
  ~TfmDBFiller() override;
};

extern TfmDBFiller* fmDBFiller;
