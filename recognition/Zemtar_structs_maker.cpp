/*
 * Builds and owns the recogniser's state. The constructor fills the range sets and coefficient
 * groups. Setup loads the network files of each enabled family from a folder and then rebuilds the
 * layout list. Each layout holds raw pointers to the member networks and a back-pointer to its
 * owner, so layouts are cleared before the networks are destroyed. FamilyEnabled is read by both
 * loading and creation, so it must be set through EnableFamily before Setup.
 */
#include "recognition/Zemtar_structs_maker.h"

#include <algorithm>
#include <iterator>

namespace {

struct FamilyFile {
  const char* name;
  Lp_Divine Lp_Maker::*net;
};

// The network files of each family, in loading order.
const std::vector<FamilyFile>& FilesOf(std::int32_t family) {
  // Indexed by PlateFamily with no bounds check; the callers here pass only 0..4. Tram reuses the
  // family 0 files, and Est and KZ reuse the family 1 files. A shared file is loaded again into
  // the same member for each enabled family that lists it.
  static const std::vector<FamilyFile> kFiles[5] = {
      {{"Divine0DL.Dlp", &Lp_Maker::Net0DL},
       {"Divine0LL.Dlp", &Lp_Maker::Net0LL},
       {"Divine0LK.Dlp", &Lp_Maker::Net0LK}},
      {{"Divine1DL.Dlp", &Lp_Maker::Net1DL}, {"Divine1LL.Dlp", &Lp_Maker::Net1LL}},
      {{"Divine0DL.Dlp", &Lp_Maker::Net0DL}, {"Divine0LL.Dlp", &Lp_Maker::Net0LL}},
      {{"Divine1DL.Dlp", &Lp_Maker::Net1DL}, {"Divine1LL.Dlp", &Lp_Maker::Net1LL}},
      {{"Divine1DL.Dlp", &Lp_Maker::Net1DL}, {"Divine1LL.Dlp", &Lp_Maker::Net1LL}},
  };
  return kFiles[family];
}

// The folder and the file name with one separator between them; an empty
// folder gives the bare name.
std::string JoinPath(const std::string& folder, const char* name) {
  // For example, "nets" and "nets/" both give "nets/Divine0DL.Dlp".
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

// Appends a layout given the digit network and the letter network, which is
// also its second letter network.
template <typename Layout>
void Add(VECT_Pattern& patterns, Lp_Divine& digit, Lp_Divine& letter) {
  // The letter network is passed twice, so LetterNet2 equals LetterNet for every layout made here.
  patterns.push_back(std::make_unique<Layout>(&digit, &letter, &letter));
}

}  // namespace

Lp_Maker::Lp_Maker() {
  const RangeSet ranges[5] = {{0.4, 1.5, 11, 38, 30.0, 385.0},
                              {0.15, 3.5, 2, 35, 10.0, 355.0},
                              {0.4, 1.01, 11, 35, 30.0, 355.0},
                              {0.15, 3.5, 2, 35, 10.0, 355.0},
                              {0.4, 1.1, 11, 38, 30.0, 385.0}};
  std::copy(std::begin(ranges), std::end(ranges), RangeSets);
  InitCoefficients();
}

void Lp_Maker::InitCoefficients() {
  // Single-precision constants widened to double, all but the last of group 1.
  CoefGroups[0] = {2,
                   {{-0.00054f, 0.8403f, 50.0f, 0.08f, 400.0f, 0.03f},
                    {0.00012f, 0.5747f, 50.0f, 0.1f, 400.0f, 0.04f},
                    {0.00102f, 0.0883f, 50.0f, 0.17f, 400.0f, 0.06}}};
  CoefGroups[1] = {4,
                   {{0.0f, 0.21f, 50.0f, 0.13f, 400.0f, 0.12f},
                    {0.0f, 0.62f, 50.0f, 0.13f, 400.0f, 0.12f},
                    {0.0f, 0.75f, 50.0f, 0.13f, 400.0f, 0.12f}}};
  // One row is copied into all three rows of group 2. Its float literals keep float rounding once
  // widened to double.
  const double row[6] = {0.0f, 0.5773672f, 50.0f, 0.15f, 400.0f, 0.05f};
  CoefGroups[2].Tag = 1;
  for (auto& r : CoefGroups[2].Rows) std::copy(std::begin(row), std::end(row), r);
}

Lp_Maker::~Lp_Maker() {
  // The layouts point at the networks: they go first.
  ClearPatterns();
}

void Lp_Maker::EnableFamily(std::int32_t family, bool on) {
  // Bounding by std::size keeps the check tied to the array's length.
  if (family < 0 || family >= static_cast<std::int32_t>(std::size(FamilyEnabled))) return;
  FamilyEnabled[family] = on;
}

bool Lp_Maker::Setup(const std::string& folder) {
  const bool loaded = LoadDivines(folder);
  // The layouts are rebuilt whether or not every network loaded.
  RebuildPatterns();
  return loaded;
}

bool Lp_Maker::LoadDivines(const std::string& folder) {
  bool result = true;
  // Relies on the family values running consecutively from FamilyRus to FamilyKZ.
  for (std::int32_t family = FamilyRus; family <= FamilyKZ; ++family) {
    if (!FamilyEnabled[family]) continue;
    for (const FamilyFile& file : FilesOf(family)) {
      const std::string path = JoinPath(folder, file.name);
      // Too long a path is not opened, and its load counts as failed.
      const bool ok = path.size() <= kMaxPath && LoadDivine(path, this->*file.net);
      // A failed file does not stop the loop, so every listed file is still attempted and the
      // result reports any failure.
      result = result && ok;
    }
  }
  return result;
}

bool Lp_Maker::LoadDivine(const std::string& path, Lp_Divine& net) {
  // Load returns nonzero on failure. Work buffers are allocated only after the consistency and
  // flag checks pass.
  if (net.Load(path) != 0 || !net.IsConsistent() || !net.AnalyseFlags()) return false;
  net.AllocWork();
  return true;
}

void Lp_Maker::RebuildPatterns() {
  ClearPatterns();
  CreatePatterns();
  InitPatterns();
}

// Swapping with an empty vector destroys every layout and also releases the vector's storage.
void Lp_Maker::ClearPatterns() { VECT_Pattern().swap(Patterns); }

void Lp_Maker::CreatePatterns() {
  if (FamilyEnabled[FamilyRus]) {
    Add<Lp_PatternRus0>(Patterns, Net0DL, Net0LL);
    Add<Lp_PatternRus1>(Patterns, Net0DL, Net0LL);
    Add<Lp_PatternRus2>(Patterns, Net0DL, Net0LK);
    Add<Lp_PatternRus3>(Patterns, Net0DL, Net0LL);
    Add<Lp_PatternRus4>(Patterns, Net0DL, Net0LL);
    Add<Lp_PatternRus5>(Patterns, Net0DL, Net0LL);
    Add<Lp_PatternRus6>(Patterns, Net0DL, Net0LL);
  }
  if (FamilyEnabled[FamilyBlr]) {
    Add<Lp_PatternBlr0>(Patterns, Net1DL, Net1LL);
    Add<Lp_PatternBlr1>(Patterns, Net1DL, Net1LL);
    Add<Lp_PatternBlr2>(Patterns, Net1DL, Net1LL);
    Add<Lp_PatternBlr3>(Patterns, Net1DL, Net1LL);
  }
  if (FamilyEnabled[FamilyTram]) Add<Lp_PatternTram0>(Patterns, Net0DL, Net0LL);
  if (FamilyEnabled[FamilyEst]) Add<Lp_PatternEst0>(Patterns, Net1DL, Net1LL);
  if (FamilyEnabled[FamilyKZ]) {
    Add<Lp_PatternKZ0>(Patterns, Net1DL, Net1LL);
    Add<Lp_PatternKZ1>(Patterns, Net1DL, Net1LL);
  }
}

// InitGeometry reads Family, which the constructor set. Owner lets Threshold read ConfThreshold.
void Lp_Maker::InitPatterns() {
  for (auto& pattern : Patterns) {
    pattern->InitGeometry();
    pattern->Owner = this;
  }
}

bool Lp_Maker::SetSymbolAmp(char axis1, bool on1, char axis2, bool on2, char axis3, bool on3) {
  for (auto& pattern : Patterns)
    if (!pattern->SetSymbolAmp(axis1, on1, axis2, on2, axis3, on3)) return false;
  return true;
}
