// Start-up of the real manager beside its yardsticks: the time from the
// process start to the main window shown, and the peak memory, of the program,
// of an empty Qt window of the same size (startup_empty_window), of that
// window with one label that measures its text (startup_label_window) and
// with one label in each font of the main window's first frame
// (startup_fonts_window), all started the same way and run by turns, and the
// ratios to the empty window.
// Measured with no network files beside the program and with the five
// network files (9 x 15 inputs, 36 classes, 40 hidden units: 55,464 bytes
// each). The starts measured are those of every day: the first start of the
// program registers the database server's service, so one start of each that
// is not measured comes first and the later ones find the service registered.
// Times are medians, memory the largest of the runs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/NetworkFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRuns = 15;

struct Figures {
  Figures(const char* label, std::string folder) : label(label), folder(std::move(folder)) {}

  const char* label;
  std::string folder;  // holds the program, or a yardstick under the program's name
  std::vector<double> ms;
  long peakKb = 0;

  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  void Print() const {
    const auto [low, high] = std::minmax_element(ms.begin(), ms.end());
    std::printf("  %-14s start to main window %7.1f ms (median of %zu, %.1f .. %.1f)   peak memory %6.1f MiB\n", label,
                Median(), ms.size(), *low, *high, peakKb / 1024.0);
  }
};

bool RunOnce(Figures& figures, const std::string& registry, bool measured) {
  const auto run = testing_support::RunProgramUntilShown(figures.folder, 60000, registry);
  if (!run.shown || run.exitCode != 0) return false;
  if (!measured) return true;
  figures.ms.push_back(run.startupNs / 1e6);
  figures.peakKb = std::max(figures.peakKb, run.peakRssKb);
  return true;
}

bool Measure(const char* scenario, std::vector<Figures> all) {
  testing_support::TempDir registry("kolvar-registry");
  for (int i = 0; i <= kRuns; ++i)
    for (Figures& figures : all)
      if (!RunOnce(figures, registry.path(), i > 0)) {
        std::printf("%s: %s did not show its main window (run %d)\n", scenario, figures.label, i);
        return false;
      }
  std::printf("%s\n", scenario);
  for (const Figures& figures : all) figures.Print();
  const double empty = all[1].Median();
  std::printf("  ratio program / empty window %.2f   (one label %.2f, the main window's fonts %.2f)\n",
              all[0].Median() / empty, all[2].Median() / empty, all[3].Median() / empty);
  return true;
}

// A folder holding `yardstick` under the program's name, so that it is
// spawned, watched and timed as the program is.
bool LinkYardstick(const testing_support::TempDir& folder, const char* yardstick) {
  const std::string target = std::string(KOLVAR_BIN_DIR) + "/" + yardstick;
  if (symlink(target.c_str(), (folder / "kolvar").c_str()) == 0) return true;
  std::printf("cannot link %s\n", target.c_str());
  return false;
}

}  // namespace

int main() {
  testing_support::ProgramFolderFixture folder(true);
  testing_support::TempDir emptyFolder("kolvar-empty-window"), labelFolder("kolvar-label-window"),
      fontsFolder("kolvar-fonts-window");
  if (!LinkYardstick(emptyFolder, "startup_empty_window") || !LinkYardstick(labelFolder, "startup_label_window") ||
      !LinkYardstick(fontsFolder, "startup_fonts_window"))
    return 1;
  const std::vector<Figures> all = {{"program", folder.path()},
                                    {"empty window", emptyFolder.path()},
                                    {"one label", labelFolder.path()},
                                    {"window fonts", fontsFolder.path()}};
  bool ok = Measure("no network files", all);
  for (const char* name : testing_support::kNetworkFileNames)
    testing_support::WriteNetworkFile(folder / name, testing_support::SampleNetwork(9, 15, 36, 40));
  ok = Measure("five network files", all) && ok;
  return ok ? 0 : 1;
}
