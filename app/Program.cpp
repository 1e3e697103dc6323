#include "app/Program.h"

#include <memory>

#include "app/AfterFirstFrame.h"
#include "app/BackgroundStep.h"
#include "app/FontConfigWarmUp.h"
#include "app/ManagerGuard.h"
#include "app/SecondManager.h"
#include "app/StartupBoxes.h"
#include "app/StartupEnvironment.h"
#include "app/StartupProbe.h"
#include "app/UnitsStartup.h"
#include "diagnostics/Fanalisysdebug.h"
#include "diagnostics/Fdb_filler.h"
#include "diagnostics/Fdebug.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "platform/InstanceLock.h"
#include "platform/vcl/Application.h"

namespace {

// Runs the units' finalisers when the scope ends, whatever way it ends.
struct UnitsExit {
  UnitsExit() = default;
  ~UnitsExit() { ShutdownUnits(); }
  UnitsExit(const UnitsExit&) = delete;
  UnitsExit& operator=(const UnitsExit&) = delete;
};

struct Windows {
  std::unique_ptr<TfmMain> main;
  std::unique_ptr<TfmService> service;
  std::unique_ptr<TfmDebug> debug;
  std::unique_ptr<TfmDBFiller> filler;
  std::unique_ptr<TfmAnalisysDebug> analysis;
};

}  // namespace

int ProgramMain(int argc, char** argv) {
  // Before anything of the program folder is read or written. A manager that
  // cannot take the lock, for whatever reason, never runs: it says why.
  platform::InstanceLock manager(ManagerLockFile());
  if (manager.state() != platform::InstanceLock::State::Held) return RefuseManager(argc, argv, ManagerRefusal(manager));
  ReadEnvironmentBeforeThreads();
  // The units' start-up needs no window system: it runs while fontconfig's
  // configuration, which the main window's first text needs, is loaded here
  // (fontconfig reads the environment as it loads) and the application
  // object is made.
  BackgroundStep unitsStart(StartupUnits);
  WarmUpFontConfig();
  vcl::TApplication app(argc, argv);
  app.SetTitle(Cp("Zemtar Менеджер БД"));
  try {
    // From here on the lock is kept: taken again before each step and while
    // the manager waits for the operator.
    const ManagerGuard guard(manager);
    // The windows outlive the units' finalisers, which run first.
    Windows windows;
    // What the start-up threw is shown like any start-up failure; the units
    // that had started are shut down by then.
    unitsStart.Wait();
    const UnitsExit unitsExit;
    AnswerStartupBoxes();
    windows.main = std::make_unique<TfmMain>();
    windows.main->show();
    // The windows that start hidden, in their order, once the operator sees
    // the main window.
    AfterFirstFrame hiddenWindows(*windows.main, [&windows] {
      windows.service = std::make_unique<TfmService>();
      windows.debug = std::make_unique<TfmDebug>();
      windows.filler = std::make_unique<TfmDBFiller>();
      windows.analysis = std::make_unique<TfmAnalisysDebug>();
    });
    ArmStartupProbe();
    vcl::TApplication::exec();
  } catch (const std::exception& e) {
    app.ShowException(&e);
    return 1;
  } catch (...) {
    app.ShowException(nullptr);
    return 1;
  }
  return 0;
}
