#include "app/Program.h"

#include <memory>

#include "app/FontConfigWarmUp.h"
#include "app/StartupProbe.h"
#include "app/UnitsStartup.h"
#include "diagnostics/Fanalisysdebug.h"
#include "diagnostics/Fdb_filler.h"
#include "diagnostics/Fdebug.h"
#include "manager/Umain.h"
#include "manager/Uservice.h"
#include "platform/vcl/Application.h"

namespace {

// Runs the units' finalisers when the scope ends, whatever way it ends.
struct UnitsLifetime {
  UnitsLifetime() { StartupUnits(); }
  ~UnitsLifetime() { ShutdownUnits(); }
  UnitsLifetime(const UnitsLifetime&) = delete;
  UnitsLifetime& operator=(const UnitsLifetime&) = delete;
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
  vcl::TApplication app(argc, argv);
  // After the application object, which sets the locale that fontconfig
  // parses its numbers in.
  FontConfigWarmUp fonts;
  app.SetTitle(Cp("Zemtar Менеджер БД"));
  try {
    // The windows outlive the units' finalisers, which run first.
    Windows windows;
    UnitsLifetime units;
    fonts.Wait();  // the main window measures its captions
    windows.main = std::make_unique<TfmMain>();
    windows.service = std::make_unique<TfmService>();
    windows.debug = std::make_unique<TfmDebug>();
    windows.filler = std::make_unique<TfmDBFiller>();
    windows.analysis = std::make_unique<TfmAnalisysDebug>();
    windows.main->show();
    ArmStartupProbe();
    vcl::TApplication::exec();
  } catch (const std::exception& e) {
    app.ShowException(&e);
  } catch (...) {
    app.ShowException(nullptr);
  }
  return 0;
}
