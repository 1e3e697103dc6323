#include "app/StartupProbe.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/Env.h"

void ArmStartupProbe() {
  const char* path = std::getenv("KOLVAR_STARTUP_PROBE");
  if (!path || !*path) return;
  QTimer::singleShot(0, [file = std::string(path)] {
    const std::string part = file + ".part";
    {
      std::ofstream out(part, std::ios::trunc);
      out << "shown " << platform::env().MonotonicNs() << "\n";
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
          out << "window " << window->objectName().toStdString() << "\t" << window->windowTitle().toStdString() << "\n";
    }
    std::rename(part.c_str(), file.c_str());  // the file appears complete
    QCoreApplication::quit();
  });
}
