#include "app/UnitsStartup.h"

#include <iterator>

#include "diagnostics/Fdb_filler_samples.h"
#include "foundation/Fsettings.h"
#include "foundation/Zemtar_init.h"
#include "foundation/Zemtar_mysql.h"
#include "recognition/Zemtar_structs_stopwatch.h"

namespace {

struct UnitStep {
  const char* unit;
  void (*start)();  // null: nothing to do
  void (*stop)();
};

// The program's units in their start-up order; exit runs them backwards. The
// stop-watches come after every unit and go before any.
constexpr UnitStep kUnits[] = {
    {"Kolvar_misc", nullptr, nullptr},
    {"Uservice", nullptr, nullptr},
    {"Zemtar_misc", nullptr, nullptr},
    {"Zemtar_init", ZemtarInitStartup, ZemtarInitShutdown},
    {"Fdebug", nullptr, nullptr},
    {"Zemtar_showdebug", nullptr, nullptr},
    {"Zemtar_mysql", ZemtarMysqlStartup, ZemtarMysqlShutdown},
    {"Zemtar_structs", nullptr, nullptr},
    {"Umain", nullptr, nullptr},
    {"Fsettings", FsettingsStartup, FsettingsShutdown},
    {"Fdb_filler", FdbFillerStartup, FdbFillerShutdown},
    {"Fanalisysdebug", nullptr, nullptr},
    {"StopWatches", BuildStopWatches, DestroyStopWatches},
};

std::function<void(const char*, bool)>& Observer() {
  static std::function<void(const char*, bool)> observer;
  return observer;
}

void Run(const UnitStep& step, bool starting) {
  if (Observer()) Observer()(step.unit, starting);
  if (auto work = starting ? step.start : step.stop) work();
}

}  // namespace

void SetUnitsObserver(std::function<void(const char* unit, bool starting)> observer) {
  Observer() = std::move(observer);
}

void StartupUnits() {
  std::size_t begun = 0;
  try {
    while (begun < std::size(kUnits)) Run(kUnits[begun++], true);
  } catch (...) {
    // Every unit whose start-up step began is shut down, newest first, the
    // one that failed included: the exit steps cope with a start-up cut
    // short. What failed is what the caller hears.
    while (begun > 0) {
      try {
        Run(kUnits[--begun], false);
      } catch (...) {
      }
    }
    throw;
  }
}

void ShutdownUnits() {
  for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) Run(*it, false);
}
