/*
 * Helpers that create labels and set the frame and position of top-level windows. The centring
 * helpers offset by half the window's current size, so that size must be set before they are
 * called.
 */
#include "forms/FormUtil.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace forms {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
  auto* label = Make<QLabel>(parent, name);
  label->setText(vcl::ToQ(Cp(caption)));
  label->adjustSize();
  label->move(x, y);
  return label;
}

void MakeFixedDialogFrame(QWidget* form, int clientWidth, int clientHeight) {
  form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  form->setFixedSize(clientWidth, clientHeight);
}

void CenterOnScreen(QWidget* form) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the window stays where it is.
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
}

void CenterOnWidget(QWidget* form, const QWidget* owner) {
  // A null owner falls back to centring on the screen.
  if (!owner) return CenterOnScreen(form);
  const QRect r = owner->frameGeometry();
  form->move(r.center() - QPoint(form->width() / 2, form->height() / 2));
}

}  // namespace forms
