#pragma once

#include <QFont>
#include <QWidget>

#include "platform/Cp1251.h"
#include "platform/vcl/QtText.h"

class QLabel;

namespace forms {

// Creates a child component with its object name, as a form resource does.
template <typename T, typename... Args>
T* Make(QWidget* parent, const char* name, Args&&... args) {
  auto* w = new T(std::forward<Args>(args)..., parent);  // owned by parent
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A label with its caption (UTF-8 source text) at (x, y), sized to fit.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y);

// The default sans-serif font stands in for the forms' Tahoma.
inline QFont FormFont(int pointSize, bool bold = false) {
  QFont f(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(pointSize);
  f.setBold(bold);
  return f;
}

// A form's fixed single border with only the system-menu box.
void MakeFixedDialogFrame(QWidget* form, int clientWidth, int clientHeight);
// Places a top-level window in the middle of the screen.
void CenterOnScreen(QWidget* form);
// Places a top-level window in the middle of another one.
void CenterOnWidget(QWidget* form, const QWidget* owner);

}  // namespace forms
