#include "app/SecondManager.h"

#include <QTimer>

#include "app/StartupProbe.h"
#include "platform/ProgramFolder.h"
#include "platform/SysPath.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"

std::filesystem::path ManagerLockFile() { return platform::SysPath(platform::ProgramFile("Kolvar.lock")); }

int RefuseSecondManager(int argc, char** argv) {
  vcl::TApplication app(argc, argv);
  app.SetTitle(Cp("Zemtar Менеджер БД"));
  // The box shows from the message loop, as every box of the program does.
  QTimer::singleShot(0, &app, [] {
    vcl::ShowError(nullptr, Cp("Менеджер баз данных Zemtar уже запущен для папки\n\"") + platform::ProgramFolder() +
                                Cp("\".\n\nПерейдите в его окно: второй менеджер той же папки не запускается,\n"
                                   "чтобы изменения одного не отменялись другим."));
    QCoreApplication::quit();
  });
  ArmStartupProbe();
  vcl::TApplication::exec();
  return 1;
}
