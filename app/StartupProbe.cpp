/*
 * Collects lines from earlier in the start-up in a function-local vector. When
 * KOLVAR_STARTUP_PROBE names a file, it queues one loop task that writes those lines, the time and
 * the visible windows.
 */
#include "app/StartupProbe.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Env.h"

namespace {

const char* ProbeFile() {
  const char* path = std::getenv("KOLVAR_STARTUP_PROBE");
  // An empty variable counts as unset.
  return path && *path ? path : nullptr;
}

std::vector<std::string>& EarlierLines() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

bool StartupProbeRequested() { return ProbeFile() != nullptr; }

void AddStartupProbeLine(std::string line) { EarlierLines().push_back(std::move(line)); }

void ArmStartupProbe() {
  const char* path = ProbeFile();
  if (!path) return;
  // The zero-length timer runs once the message loop starts, so the main window is already shown.
  QTimer::singleShot(0, [file = std::string(path)] {
    const std::string part = file + ".part";
    {
      // The inner block closes the stream, which flushes it before the rename.
      std::ofstream out(part, std::ios::trunc);
      for (const std::string& line : EarlierLines()) out << line << "\n";
      out << "shown " << platform::env().MonotonicNs() << "\n";
      for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
          out << "window " << window->objectName().toStdString() << "\t" << window->windowTitle().toStdString() << "\n";
    }
    // On one file system, rename replaces the target in a single step, so a watcher never reads a
    // half-written file.
    std::rename(part.c_str(), file.c_str());  // the file appears complete
    QCoreApplication::quit();
  });
}
