// Start-up of the real manager: the time from the process start to its main
// window shown, and its peak memory, with the five network files (9 x 15
// inputs, 36 classes, 40 hidden units: 55,464 bytes each) beside the program
// and with none. Each figure is the median (time) or the largest (memory) of
// several starts.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/support/NetworkFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRuns = 7;

bool Measure(const char* label, const std::string& folder) {
  std::vector<double> ms;
  long peakKb = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto run = testing_support::RunProgramUntilShown(folder);
    if (!run.shown || run.exitCode != 0) {
      std::printf("%-22s the main window was not shown (run %d)\n", label, i + 1);
      return false;
    }
    ms.push_back(run.startupNs / 1e6);
    peakKb = std::max(peakKb, run.peakRssKb);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-22s start to main window %7.1f ms (median of %d, %.1f .. %.1f)   peak memory %6.1f MiB\n", label,
              ms[kRuns / 2], kRuns, ms.front(), ms.back(), peakKb / 1024.0);
  return true;
}

}  // namespace

int main() {
  testing_support::ProgramFolderFixture folder(true);
  bool ok = Measure("no network files", folder.path());
  for (const char* name : testing_support::kNetworkFileNames)
    testing_support::WriteNetworkFile(folder / name, testing_support::SampleNetwork(9, 15, 36, 40));
  ok = Measure("five network files", folder.path()) && ok;
  return ok ? 0 : 1;
}
