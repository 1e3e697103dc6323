#include "platform/vcl/Application.h"

#include <QLibraryInfo>
#include <QMetaObject>

#include "platform/Exception.h"
#include "platform/vcl/Dialogs.h"

namespace vcl {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Closing the main window ends the program whatever else is open; the main
  // window asks for that itself.
  setQuitOnLastWindowClosed(false);
  // Without the translation installed the standard dialogs stay in English.
  if (qtTranslation_.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    installTranslator(&qtTranslation_);
}

void TApplication::Terminate() {
  terminated_ = true;
  QMetaObject::invokeMethod(this, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TApplication::ShowException(const std::exception* e) {
  const auto* vclError = dynamic_cast<const platform::Exception*>(e);
  const AnsiString message = vclError ? vclError->Message() : AnsiString();
  dialogs().MessageBox(activeWindow(), message, title_, MsgIcon::Error, MsgButtons::Ok);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(&e);
  } catch (...) {
    ShowException(nullptr);
  }
  return false;
}

TApplication* Application() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

}  // namespace vcl
