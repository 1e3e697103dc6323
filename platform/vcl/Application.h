#pragma once

#include <QApplication>
#include <QTranslator>
#include <exception>

#include "platform/Cp1251.h"

namespace vcl {

// The application object: its title, its termination request and the display
// of exceptions that escape an event handler (the loop then goes on). Qt's own
// dialogs speak Russian with the program (the system's qtbase_ru).
class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);

  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& title) { title_ = title; }

  // Asks the loop to end; works also before the loop runs.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // Shows the message of a class-library exception, or an empty message for
  // any other exception, with the application's title as caption.
  void ShowException(const std::exception* e);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  AnsiString title_;
  bool terminated_ = false;
  QTranslator qtTranslation_;
};

TApplication* Application();

}  // namespace vcl
