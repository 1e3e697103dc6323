// The database list Kolvar.ini with 1 and with 10,000 entries: the real
// manager's start to its main window (median of several starts, peak memory),
// and one removal through the main window's handler (the list read, the entry
// removed and the file replaced; median of several).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "manager/Umain.h"
#include "platform/ProgramFolder.h"
#include "tests/support/BenchApplication.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kRuns = 5;

// No entry is active, so the start re-activates nothing.
std::string List(int count) {
  std::string ini = "[DataBases]\r\nCount=" + std::to_string(count) + "\r\nActiveDBIndex=-1\r\n";
  for (int i = 1; i <= count; ++i)
    ini += "\r\n[DB" + std::to_string(i) + "]\r\nName=Zemtar DB " + std::to_string(i) + "\r\nPath=Data/DB" +
           std::to_string(i) + "\r\nReservedSpace=1024\r\n";
  return ini;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool Measure(int count) {
  testing_support::ProgramFolderFixture folder(true);
  const std::string text = List(count);
  std::vector<double> startMs, removeMs;
  long peakKb = 0;
  for (int i = 0; i < kRuns; ++i) {
    testing_support::WriteFile(folder / "Kolvar.ini", text);
    const auto run = testing_support::RunProgramUntilShown(folder.path());
    if (!run.shown) {
      std::printf("%6d entries: the main window was not shown\n", count);
      return false;
    }
    startMs.push_back(run.startupNs / 1e6);
    peakKb = std::max(peakKb, run.peakRssKb);
  }
  for (int i = 0; i < kRuns; ++i) {
    testing_support::WriteFile(folder / "Kolvar.ini", text);
    auto window = std::make_unique<TfmMain>();
    window->lbDBNames->SetItemIndex(count / 2);
    const auto begin = std::chrono::steady_clock::now();
    window->btnDeleteDBClick();
    removeMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  std::printf("%6d entries (%8zu bytes): start to main window %8.1f ms, peak memory %6.1f MiB; one removal %8.2f ms\n",
              count, text.size(), Median(startMs), peakKb / 1024.0, Median(removeMs));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::BenchApplication app(argc, argv);
  bool ok = Measure(1);
  ok = Measure(10000) && ok;
  return ok ? 0 : 1;
}
