#pragma once

#include <QWidget>

#include "forms/fmDBFiller.h"
#include "platform/Cp1251.h"

// The test-data filler: writes the chosen number of sample records, a row of
// `numbers` and a row of `images` each, from the sample images of a folder.
// Created hidden at start-up; closing it only hides it.
class TfmDBFiller : public QWidget, public forms::TfmDBFillerForm {
  Q_OBJECT
 public:
  explicit TfmDBFiller(QWidget* owner = nullptr);
  ~TfmDBFiller() override;

  void btnFillClick();

 private:
  void Fill(int count, const AnsiString& folder);
  void ShowBox(const AnsiString& text, const char* caption);
};

extern TfmDBFiller* fmDBFiller;
