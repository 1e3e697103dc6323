// Start-up of the real manager beside its yardstick: the time from the process
// start to the main window shown, and the peak memory, of the program and of
// an empty Qt window of the same size (startup_empty_window) started the same
// way, run by turns, and their ratio. Measured with no network files beside
// the program and with the five network files (9 x 15 inputs, 36 classes, 40
// hidden units: 55,464 bytes each). Times are medians, memory the largest of
// the runs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/support/NetworkFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRuns = 7;

struct Figures {
  std::vector<double> ms;
  long peakKb = 0;

  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  void Print(const char* label) const {
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    std::printf("  %-14s start to main window %7.1f ms (median of %zu, %.1f .. %.1f)   peak memory %6.1f MiB\n", label,
                Median(), ms.size(), *low, *high, peakKb / 1024.0);
  }
};

bool RunOnce(const std::string& folder, Figures& figures) {
  const auto run = testing_support::RunProgramUntilShown(folder);
  if (!run.shown || run.exitCode != 0) return false;
  figures.ms.push_back(run.startupNs / 1e6);
  figures.peakKb = std::max(figures.peakKb, run.peakRssKb);
  return true;
}

// `emptyFolder` holds the empty window under the program's name, so that both
// are spawned, watched and timed alike.
bool Measure(const char* label, const std::string& programFolder, const std::string& emptyFolder) {
  Figures program, empty;
  for (int i = 0; i < kRuns; ++i) {
    if (!RunOnce(programFolder, program) || !RunOnce(emptyFolder, empty)) {
      std::printf("%s: a main window was not shown (run %d)\n", label, i + 1);
      return false;
    }
  }
  std::printf("%s\n", label);
  program.Print("program");
  empty.Print("empty window");
  std::printf("  ratio program / empty window %.2f\n", program.Median() / empty.Median());
  return true;
}

}  // namespace

int main() {
  testing_support::ProgramFolderFixture folder(true);
  testing_support::TempDir emptyFolder("kolvar-empty-window");
  const std::string emptyWindow = std::string(KOLVAR_BIN_DIR) + "/startup_empty_window";
  if (symlink(emptyWindow.c_str(), (emptyFolder / "kolvar").c_str()) != 0) {
    std::printf("cannot link %s\n", emptyWindow.c_str());
    return 1;
  }
  bool ok = Measure("no network files", folder.path(), emptyFolder.path());
  for (const char* name : testing_support::kNetworkFileNames)
    testing_support::WriteNetworkFile(folder / name, testing_support::SampleNetwork(9, 15, 36, 40));
  ok = Measure("five network files", folder.path(), emptyFolder.path()) && ok;
  return ok ? 0 : 1;
}
