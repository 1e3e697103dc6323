/*
 * A spin box that keeps its value only as line-edit text. validate accepts any text, and Value
 * parses it, falling back to min_. SetValue, stepBy and focus loss each write clamped text back.
 */
#include "platform/vcl/SpinEdit.h"

#include <QLineEdit>

#include "platform/IniFile.h"
#include "platform/vcl/QtText.h"

namespace vcl {

TCSpinEdit::TCSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
  lineEdit()->setText(QStringLiteral("0"));
}

int TCSpinEdit::Clamp(long long value) const {
  // Both bounds at zero means no limits. Example: with min 1 and max 10, a value of 15 gives 10.
  if (min_ == 0 && max_ == 0) return static_cast<int>(value);
  if (value < min_) return min_;
  if (value > max_) return max_;
  return static_cast<int>(value);
}

int TCSpinEdit::Value() const {
  int value = 0;
  if (!platform::TryStrToInt(Text(), value)) return min_;
  return value;
}

void TCSpinEdit::SetValue(int value) { lineEdit()->setText(QString::number(Clamp(value))); }

AnsiString TCSpinEdit::Text() const { return FromQ(lineEdit()->text()); }

void TCSpinEdit::SetText(const AnsiString& text) { lineEdit()->setText(ToQ(text)); }

void TCSpinEdit::CheckTypedValue() {
  int value = 0;
  if (!platform::TryStrToInt(Text(), value)) {
    SetValue(min_);
  } else if (Clamp(value) != value) {
    SetValue(value);
  }
}

void TCSpinEdit::stepBy(int steps) {
  if (isReadOnly()) return;
  // Example: increment 5, value 8 and max 10 give 10 after one step up.
  SetValue(Clamp(static_cast<long long>(Value()) + static_cast<long long>(steps) * increment_));
}

QValidator::State TCSpinEdit::validate(QString&, int&) const { return QValidator::Acceptable; }

void TCSpinEdit::fixup(QString&) const {}

QAbstractSpinBox::StepEnabled TCSpinEdit::stepEnabled() const {
  return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

void TCSpinEdit::focusOutEvent(QFocusEvent* event) {
  if (!isReadOnly()) CheckTypedValue();
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace vcl
