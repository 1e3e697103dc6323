/*
 * Searches the application's top-level widgets for the first one whose object name equals the
 * Latin-1 `name`.
 */
#include "platform/vcl/FindForm.h"

#include <QApplication>
#include <QWidget>

namespace vcl {

QWidget* FindForm(const char* name) {
  const QString wanted = QString::fromLatin1(name);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == wanted) return w;
  return nullptr;
}

}  // namespace vcl
