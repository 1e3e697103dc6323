/*
 * Tests Lp_Maker, which builds one layout (Lp_Pattern) per kind of each enabled family and loads
 * the shared network files from a folder. The tests also cover recognition through a single
 * layout. Setup returns false when a file a layout needs is missing, but it still builds the
 * layouts, and a second Setup replaces them. Each layout keeps a pointer to its maker and points
 * at the maker's networks. RecogPlate reads the maker's ConfThreshold when it runs, so changing
 * the threshold affects layouts already built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "recognition/Zemtar_structs.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/NetworkFile.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::TempDir;
using namespace recognition_test;

// Writes each file in kNetworkFileNames except skip. The comparison is std::string's operator==,
// so it compares contents, not pointers.
void WriteNetworks(const std::string& folder, const std::string& skip = "") {
  for (const char* name : testing_support::kNetworkFileNames)
    if (name != skip) testing_support::WriteNetworkFile(folder + "/" + name, testing_support::SampleNetwork());
}

// Families 0, 1 and 2, whose twelve layouts the Setup test lists.
void EnableChannelFamilies(Lp_Maker& maker) {
  maker.EnableFamily(FamilyRus, true);
  maker.EnableFamily(FamilyBlr, true);
  maker.EnableFamily(FamilyTram, true);
}

// One "family:kind" string per layout, in the order of Patterns.
std::vector<std::string> Layouts(const Lp_Maker& maker) {
  std::vector<std::string> names;
  for (const auto& p : maker.Patterns) names.push_back(std::to_string(p->Family) + ":" + std::to_string(p->Kind));
  return names;
}

TEST(Maker, Defaults) {
  Lp_Maker maker;
  EXPECT_TRUE(maker.Patterns.empty());
  EXPECT_FALSE(maker.Net0DL.IsUsable());
  EXPECT_EQ(maker.ConfThreshold, 0.0);
  for (bool enabled : maker.FamilyEnabled) EXPECT_FALSE(enabled);
  EXPECT_TRUE(maker.OptFlagA);
  EXPECT_EQ(maker.OptIntD, 1);
  EXPECT_EQ(maker.OptIntF, 1);
  EXPECT_EQ(maker.OptIntG, 3);
  EXPECT_EQ(maker.OptIntI, 160);
  EXPECT_EQ(maker.OptIntJ, 31);
  EXPECT_EQ(maker.OptRealB, 200.0);
  EXPECT_EQ(maker.OptRealC, 1000.0);
  EXPECT_EQ(maker.OptRealD, 0.5);
  EXPECT_EQ(maker.OptIntN, 1);
  EXPECT_EQ(maker.OptIntP, 3200);
  EXPECT_EQ(maker.OptIntQ, 0);
  EXPECT_EQ(maker.OptText[0], 0);
  EXPECT_EQ(maker.Search.WorkingValues[5], 135);
  EXPECT_EQ(maker.RangeSets[2].High1, 1.01);
  EXPECT_EQ(maker.RangeSets[4].High2, 38);
  EXPECT_EQ(maker.RangeSets[1].High3, 355.0);
  // Coefficients are single-precision constants, but for the last of group 1.
  EXPECT_EQ(maker.CoefGroups[0].Tag, 2);
  EXPECT_EQ(maker.CoefGroups[0].Rows[0][0], static_cast<double>(-0.00054f));
  EXPECT_NE(maker.CoefGroups[0].Rows[0][0], -0.00054);
  EXPECT_EQ(maker.CoefGroups[0].Rows[2][5], 0.06);
  EXPECT_EQ(maker.CoefGroups[1].Rows[2][1], static_cast<double>(0.75f));
  EXPECT_EQ(maker.CoefGroups[2].Tag, 1);
  EXPECT_EQ(maker.CoefGroups[2].Rows[2][1], static_cast<double>(0.5773672f));
}

TEST(Maker, SetupWithTheNetworkFilesPresentOrMissing) {
  struct Case {
    const char* name;
    bool write;
    std::string missing;
    bool result;
  };
  const Case cases[] = {
      {"no files", false, "", false},
      {"all five", true, "", true},
      {"only the second Rus letter network missing", true, "Divine0LK.Dlp", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.write) WriteNetworks(dir.path(), c.missing);
    Lp_Maker maker;
    EnableChannelFamilies(maker);
    // The layouts are built whatever the result, so the list below is the same in all three cases.
    EXPECT_EQ(maker.Setup(dir.path()), c.result);
    EXPECT_EQ(Layouts(maker), (std::vector<std::string>{"0:0", "0:1", "0:2", "0:3", "0:4", "0:5", "0:6", "1:0", "1:1",
                                                        "1:2", "1:3", "2:0"}));
    for (const auto& p : maker.Patterns) {
      const bool rus2 = p->Family == 0 && p->Kind == 2;
      // The trace shows family and kind as one number, for example 13 for family 1, kind 3.
      SCOPED_TRACE(p->Family * 10 + p->Kind);
      EXPECT_EQ(p->Owner, &maker);
      EXPECT_EQ(p->MaxSymbols > 0, true) << "geometry set";
      EXPECT_EQ(p->DigitNet->IsUsable(), c.write);
      EXPECT_EQ(p->LetterNet->IsUsable(), c.write && !(rus2 && !c.missing.empty()));
      // The second letter network is the same object as the first, not a copy.
      EXPECT_EQ(p->LetterNet2, p->LetterNet);
    }
    EXPECT_EQ(maker.Patterns[2]->LetterNet, &maker.Net0LK);
    EXPECT_EQ(maker.Patterns[0]->LetterNet, &maker.Net0LL);
    EXPECT_EQ(maker.Patterns[7]->DigitNet, &maker.Net1DL);
    // Patterns[11] is "2:0" and Patterns[7] is "1:0", so the layouts share networks held once by
    // the maker.
    EXPECT_EQ(maker.Patterns[11]->DigitNet, &maker.Net0DL);
  }
}

TEST(Maker, FamiliesAndRebuilds) {
  TempDir dir;
  Lp_Maker maker;
  // Families out of range are ignored: nothing is enabled, so Setup succeeds with no layouts.
  maker.EnableFamily(7, true);
  maker.EnableFamily(-1, true);
  EXPECT_TRUE(maker.Setup(dir.path())) << "nothing enabled, nothing to load";
  EXPECT_TRUE(maker.Patterns.empty());
  EXPECT_TRUE(maker.SetSymbolAmp('Q', true, 'Q', true, 'Q', true)) << "no layouts: the values are not examined";

  // With an empty folder Setup fails, yet all fifteen layouts of families Rus through KZ are
  // built.
  for (std::int32_t f = FamilyRus; f <= FamilyKZ; ++f) maker.EnableFamily(f, true);
  EXPECT_FALSE(maker.Setup(dir.path()));
  EXPECT_EQ(maker.Patterns.size(), 15u);
  EXPECT_EQ(Layouts(maker).back(), "4:1");
  maker.EnableFamily(FamilyEst, false);
  maker.EnableFamily(FamilyKZ, false);
  maker.Setup(dir.path());
  EXPECT_EQ(maker.Patterns.size(), 12u) << "a second Setup replaces the layouts";

  // SetSymbolAmp sets AmpEnable[2] on every layout, including this one, which was just cleared.
  maker.Patterns[3]->AmpEnable[2] = false;
  EXPECT_TRUE(maker.SetSymbolAmp('Z', true, 'X', true, 'Y', true));
  for (const auto& p : maker.Patterns) EXPECT_TRUE(p->AmpEnable[2]);
  EXPECT_FALSE(maker.SetSymbolAmp('X', true, 'W', true, 'Y', true));
}

TEST(Maker, PathLengthLimitAndSeparator) {
  // A folder of 241 characters still fits a separator and a 13-character name
  // in 255 characters; one more does not.
  TempDir base;
  // Builds nested directories of at most 100 characters per component, then trims the trailing
  // separator. resize makes the folder exactly `length` characters long.
  const auto folderOf = [&base](std::size_t length) {
    std::string folder = base.path() + "/";
    while (folder.size() < length) folder += std::string(std::min<std::size_t>(100, length - folder.size()), 'd') + "/";
    folder.pop_back();
    folder.resize(length, 'e');
    std::filesystem::create_directories(folder);
    return folder;
  };
  for (const auto& [length, loads] : {std::pair{241u, true}, std::pair{242u, false}}) {
    const std::string folder = folderOf(length);
    ASSERT_EQ(folder.size(), length);
    WriteNetworks(folder);
    Lp_Maker maker;
    maker.EnableFamily(FamilyBlr, true);
    EXPECT_EQ(maker.Setup(folder), loads) << length;
    // Net1DL is the Blr digit network, so it tells whether the files in the long folder were
    // loaded.
    EXPECT_EQ(maker.Net1DL.IsUsable(), loads) << length;
  }
  // A folder given with its trailing separator gets no second one.
  TempDir dir;
  WriteNetworks(dir.path());
  Lp_Maker maker;
  maker.EnableFamily(FamilyTram, true);
  EXPECT_TRUE(maker.Setup(dir.path() + "/"));
}

// Tram0 (L D D D D) with a digit network of "123" and a letter network of "XYZ".
class MakerRecognition : public testing::Test {
 protected:
  // Only the two networks of the Tram layout are written, so Setup succeeding shows that the Tram
  // layout needs no other file.
  void SetUp() override {
    testing_support::WriteNetworkFile(dir_ / "Divine0DL.Dlp", TwoPixelNetwork("123"));
    testing_support::WriteNetworkFile(dir_ / "Divine0LL.Dlp", TwoPixelNetwork("XYZ"));
    maker_.EnableFamily(FamilyTram, true);
    ASSERT_TRUE(maker_.Setup(dir_.path()));
    ASSERT_EQ(maker_.Patterns.size(), 1u);
    plate_.Objects = std::make_unique<Lp_ObjectVect>();
  }

  // Objects with dark-left symbols (class 0) but those listed as mirrored (class 1).
  void Objects(std::int32_t count, std::vector<std::int32_t> mirrored = {}) {
    plate_.Objects->Free();
    plate_.Objects->Alloc(count);
    for (std::int32_t i = 0; i < count; ++i) {
      Lp_Object& o = plate_.Objects->Items[i];
      const bool flip = std::find(mirrored.begin(), mirrored.end(), i) != mirrored.end();
      SetImage(o.Image, 2, 1, {flip ? 100 : 0, flip ? 0 : 100});
      o.Left = 10 * i, o.Top = 1, o.Right = 10 * i + 8, o.Bottom = 20;
      o.Valid = 1;
    }
  }

  Lp_Pattern& pattern() { return *maker_.Patterns[0]; }

  TempDir dir_;
  Lp_Maker maker_;
  Lp_Plate plate_;
};

TEST_F(MakerRecognition, NetworkFollowsThePositionClass) {
  Objects(5, {2});
  ASSERT_TRUE(pattern().RecogPlate(plate_));
  // Position 0 is a letter (class 0 gives X) and the others are digits (class 0 gives 1). The
  // mirrored object 2 gives class 1, which is '2'.
  EXPECT_STREQ(plate_.Text, "X1211");
  EXPECT_EQ(plate_.SymbolCount, 5);
  EXPECT_EQ(plate_.FirstValid, 0);
  EXPECT_EQ(plate_.ValidCount, 5);
  EXPECT_EQ(plate_.Family, 2);
  EXPECT_EQ(plate_.Kind, 0);
  EXPECT_DOUBLE_EQ(plate_.Conf[0], Logistic(4 * Logistic(2) - 2));
  EXPECT_DOUBLE_EQ(plate_.Conf[2], Logistic(4 * Logistic(3) - 2));
  // The boxes are copied from the objects: left 10 × 3 = 30.
  EXPECT_EQ(plate_.Boxes[3].Left, 30);
  EXPECT_EQ(plate_.Boxes[3].Bottom, 20);
}

TEST_F(MakerRecognition, InvalidObjectsAndSymbolsWithoutAClass) {
  Objects(4);
  plate_.Objects->Items[0].Valid = 0;
  plate_.Objects->Items[2].Valid = 0;
  plate_.Objects->Items[3].Image.Free();  // cannot be normalised: no character
  ASSERT_TRUE(pattern().RecogSymbols(plate_));
  // Invalid objects give '*'. The object without an image gives a 0 byte, so the text reads "*1*"
  // and then ends at position 3.
  EXPECT_EQ(std::string(plate_.Text, 4), std::string("*1*\0", 4));
  EXPECT_EQ(plate_.Text[4], 0);
  EXPECT_EQ(plate_.FirstValid, 1);
  // Objects 1 and 3 are valid, though object 3 has no character.
  EXPECT_EQ(plate_.ValidCount, 2);
  EXPECT_GT(plate_.Conf[0], 0.8) << "an invalid object keeps its confidence";
  EXPECT_EQ(plate_.Conf[3], 0.0);
  // An invalid object still gets its box: right edge 10 × 2 + 8 = 28.
  EXPECT_EQ(plate_.Boxes[2].Right, 28);
}

TEST_F(MakerRecognition, SymbolCountLimits) {
  Objects(6);
  plate_.Text[0] = 'q';
  // The Tram layout holds five symbols, so six are rejected before anything is written.
  EXPECT_FALSE(pattern().RecogPlate(plate_)) << "one more than the layout holds";
  EXPECT_EQ(plate_.Text[0], 'q');
  EXPECT_EQ(plate_.SymbolCount, 0);

  plate_.Objects->Free();
  // Freeing the objects leaves zero symbols, and FirstValid becomes -1 when no object is valid.
  ASSERT_TRUE(pattern().RecogPlate(plate_)) << "no symbols: mean 0 meets the threshold 0";
  EXPECT_EQ(plate_.SymbolCount, 0);
  EXPECT_EQ(plate_.Text[0], 0);
  EXPECT_EQ(plate_.FirstValid, -1);

  plate_.Objects.reset();
  EXPECT_FALSE(pattern().RecogPlate(plate_)) << "a plate without its symbol vector";
}

TEST_F(MakerRecognition, ConfidenceThresholdOfTheOwner) {
  Objects(5);
  // ConfThreshold is in percent and is compared with the mean confidence of the symbols. Exactly
  // equal passes and 1e-9 above fails, so the test is greater-or-equal.
  const double percent = 100 * Logistic(4 * Logistic(2) - 2);  // about 82.1
  maker_.ConfThreshold = percent;
  EXPECT_TRUE(pattern().RecogPlate(plate_));
  maker_.ConfThreshold = percent + 1e-9;
  EXPECT_FALSE(pattern().RecogPlate(plate_));
}

TEST(Maker, LayoutsWithoutNetworksFindNoCharacters) {
  TempDir dir;
  Lp_Maker maker;
  EnableChannelFamilies(maker);
  EXPECT_FALSE(maker.Setup(dir.path()));
  Lp_Plate plate;
  plate.Objects = std::make_unique<Lp_ObjectVect>();
  plate.Objects->Alloc(3);
  for (std::int32_t i = 0; i < 3; ++i) {
    SetImage(plate.Objects->Items[i].Image, 9, 15, {});
    plate.Objects->Items[i].Image.Zero();
    plate.Objects->Items[i].Valid = 1;
  }
  for (const auto& p : maker.Patterns) {
    plate.Conf[0] = 7;
    // Without loaded networks RecogSymbols still succeeds, writing an empty text and a confidence
    // of 0 over the 7 set above.
    ASSERT_TRUE(p->RecogSymbols(plate));
    EXPECT_EQ(plate.Text[0], 0);
    EXPECT_EQ(plate.Conf[0], 0.0);
  }
}

}  // namespace
