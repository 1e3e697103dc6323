#pragma once

#include <QAbstractSpinBox>

#include "platform/Cp1251.h"

namespace vcl {

// The integer edit with up and down buttons. Its text is free while it is
// being typed; a value that is set is clamped to MinValue..MaxValue, a typed
// value is clamped when the field loses the focus, and a text that is not a
// whole number reads as MinValue and is replaced by it then. Text set through
// SetText is taken as it is. MinValue = MaxValue = 0 means no limits.
class TCSpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit TCSpinEdit(QWidget* parent = nullptr);

  int MinValue() const { return min_; }
  int MaxValue() const { return max_; }
  void SetMinValue(int v) { min_ = v; }
  void SetMaxValue(int v) { max_ = v; }
  int Increment() const { return increment_; }
  void SetIncrement(int v) { increment_ = v; }

  int Value() const;
  void SetValue(int value);
  AnsiString Text() const;
  void SetText(const AnsiString& text);

  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool on) { setReadOnly(on); }

  // What losing the focus does to a typed text (also run by focusOutEvent).
  void CheckTypedValue();

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;

 protected:
  StepEnabled stepEnabled() const override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int Clamp(long long value) const;

  int min_ = 0;
  int max_ = 0;
  int increment_ = 1;
};

}  // namespace vcl
