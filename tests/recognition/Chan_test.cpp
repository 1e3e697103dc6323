/*
 * Tests TRecogChan: which of its makers' networks are usable, given the network files in the
 * program folder; the defaults of its members and of its makers; and how its analysis counters
 * hold their values. Each test makes the channel inside a ProgramFolderFixture, after the files
 * are written, so the channel sees only the files of that folder. The defaults test also puts a
 * FixedClock into the environment, so that its time stamps can be compared exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

#include "platform/Env.h"
#include "recognition/Zemtar_structs.h"
#include "tests/support/FixedClock.h"
#include "tests/support/NetworkFile.h"
#include "tests/support/TempDir.h"

namespace {

// The channel, its makers and plate vectors cannot be copied; checked at compile time.
static_assert(!std::is_copy_constructible_v<TRecogChan> && !std::is_copy_assignable_v<TRecogChan>);
static_assert(!std::is_copy_constructible_v<Lp_Maker> && !std::is_copy_constructible_v<Lp_PlateVect>);

TEST(Chan, RecognisersOverTheProgramFolder) {
  struct Case {
    const char* name;
    bool write;
    std::string missing;
    // The last case swaps in a Cyrillic prefix, so the files lie under a path that is not ASCII.
    std::string programFolderPrefix = "kolvar-program";
  };
  const Case cases[] = {
      {"no network files", false, ""},
      {"all five", true, ""},
      {"the second Rus letter network missing", true, "Divine0LK.Dlp"},
      {"all five in a program folder with a Russian name", true, "", "kolvar-программа"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ProgramFolderFixture folder(false, c.programFolderPrefix);
    if (c.write)
      for (const char* name : testing_support::kNetworkFileNames)
        if (name != c.missing) testing_support::WriteNetworkFile(folder / name, testing_support::SampleNetwork());
    // Made after the files are written, so each network is usable exactly when its file was there.
    const auto chan = std::make_unique<TRecogChan>();
    for (const Lp_Maker& maker : chan->Makers) {
      EXPECT_TRUE(maker.FamilyEnabled[FamilyRus] && maker.FamilyEnabled[FamilyBlr] && maker.FamilyEnabled[FamilyTram]);
      EXPECT_FALSE(maker.FamilyEnabled[FamilyEst] || maker.FamilyEnabled[FamilyKZ]);
      // Twelve patterns to a maker, each pointing back at the maker that holds it.
      ASSERT_EQ(maker.Patterns.size(), 12u);
      EXPECT_EQ(maker.Net0DL.IsUsable(), c.write);
      EXPECT_EQ(maker.Net0LL.IsUsable(), c.write);
      EXPECT_EQ(maker.Net1DL.IsUsable(), c.write);
      EXPECT_EQ(maker.Net1LL.IsUsable(), c.write);
      // Net0LK depends on Divine0LK.Dlp; the other four networks stay usable when only that file
      // is absent.
      EXPECT_EQ(maker.Net0LK.IsUsable(), c.write && c.missing.empty());
      for (const auto& p : maker.Patterns) {
        EXPECT_TRUE(p->AmpEnable[0] && p->AmpEnable[1] && p->AmpEnable[2]);
        EXPECT_EQ(p->Owner, &maker);
      }
    }
  }
  EXPECT_EQ((std::vector<std::int32_t>(Lp_Pattern::AmpOrder, Lp_Pattern::AmpOrder + 3)),
            (std::vector<std::int32_t>{2, 0, 1}));
}

// One default: the member's value and the one expected, as numbers.
struct Row {
  // Takes any arithmetic member and expected value and holds both as doubles, so one table can mix
  // bools, ints and reals.
  Row(const char* n, auto a, auto e) : name(n), actual(static_cast<double>(a)), expected(static_cast<double>(e)) {}
  const char* name;
  double actual, expected;
};

TEST(Chan, Defaults) {
  testing_support::ProgramFolderFixture folder;
  testing_support::FixedClock clock;
  platform::ScopedEnv scoped(clock);
  const auto chan = std::make_unique<TRecogChan>();
  const Lp_Maker& maker = chan->Makers[3];
  // The fixed clock's time as a date-time value counted in days, so one second is 1/86400 and
  // Block8 must hold exactly that much less.
  const double created = platform::ToDateTimeValue(clock.now);
  const Row rows[] = {
      {"Active", chan->Active, false},
      {"RecogSuspended", chan->RecogSuspended, false},
      {"StatsEnabled", chan->StatsEnabled, false},
      {"FramesPerSec", chan->FramesPerSec, 0},
      {"DecodedPerSec[3]", chan->DecodedPerSec[3], 0},
      {"AttemptsPerSec[3]", static_cast<double>(chan->AttemptsPerSec[3]), 0},
      {"RecognisedPerSec", static_cast<double>(chan->RecognisedPerSec), 0},
      {"StoreOutput", chan->StoreOutput, true},
      {"RecogNumIndex", static_cast<double>(chan->RecogNumIndex), 0},
      {"VariantCount[2]", static_cast<double>(chan->VariantCount[2]), 0},
      {"RecogNums[2].Value", chan->RecogNums[2].Value, -1.0},
      {"RegionMap size", static_cast<double>(chan->RegionMap.size()), 20},
      {"maker OptIntQ", static_cast<double>(maker.OptIntQ), 1},
      {"maker OptIntF", static_cast<double>(maker.OptIntF), 1},
      {"maker OptFlagB", maker.OptFlagB, true},
      {"maker OptFlagC", maker.OptFlagC, true},
      {"maker OptFlagG", maker.OptFlagG, false},
      {"maker OptIntG", static_cast<double>(maker.OptIntG), 3},
      {"maker OptFlagA", maker.OptFlagA, true},
      {"search parameter 19", maker.Search.Param19, false},
      {"search working value 5", static_cast<double>(maker.Search.WorkingValues[4]), 50},
      {"search working value 6", static_cast<double>(maker.Search.WorkingValues[5]), 147},
      {"search parameter 16", static_cast<double>(maker.Search.Param16), 135},
      {"block 1 recogniser flag", chan->Block1.MakerFlags[3], true},
      {"block 1 limit", static_cast<double>(chan->Block1.Int2), 65535},
      {"block 1 ratio", chan->Block1.Real1, 1.1},
      {"block 2 recogniser flag", chan->Block2.MakerFlags[3], false},
      {"block 3 limits", static_cast<double>(chan->Block3.Int1 + chan->Block3.Int2 + chan->Block3.Int3), 6999},
      {"block 4 rectangle right", static_cast<double>(chan->Block4.Rect2.Right), 80},
      {"block 5 created", chan->Block5.Created, created},
      {"block 8 a second before", chan->Block8.SecondBefore, created - 1.0 / 86400},
      {"block 7 flag", chan->Block7.Flag, true},
      {"caught number index", static_cast<double>(chan->CaughtNum.Index), -1},
      {"caught number fourth flag", chan->CaughtNum.Flags[3], true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected) << r.name;

  // RegionMap holds 20 entries; these four map one code to another, e.g. "776" to "77" and "00" to
  // "50".
  EXPECT_EQ(chan->RegionMap.at("770"), "77");
  EXPECT_EQ(chan->RegionMap.at("776"), "77");
  EXPECT_EQ(chan->RegionMap.at("797"), "197");
  EXPECT_EQ(chan->RegionMap.at("00"), "50");
  for (const auto& group : chan->NumAnalysis)
    EXPECT_TRUE(
        std::all_of(std::begin(group), std::end(group), [](const TNumAnalysis& v) { return v.Number.empty(); }));
  for (const auto& num : chan->RecogNums) EXPECT_TRUE(num.Number.empty());
  for (const auto& list : chan->Lists) EXPECT_EQ(list->Count(), 0);

  // The capture buffer starts zeroed; no extra buffer; the events as created.
  const unsigned char* buffer = chan->CaughtNum.Buffer.get();
  // All kBufferSize bytes of the capture buffer start at zero.
  EXPECT_TRUE(std::all_of(buffer, buffer + tagTCaughtNumInfo::kBufferSize, [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(chan->CaughtNum.ExtraBuffer, nullptr);
  EXPECT_NE(chan->CaughtNum.Bitmap, nullptr);
  // Events[0] starts set and resets itself after one wait, so a second zero-timeout wait fails;
  // Events[1] starts set; Events[2] and the decode and recognition events start unset.
  EXPECT_TRUE(chan->Events[0]->Wait(0));
  EXPECT_FALSE(chan->Events[0]->Wait(0)) << "auto-reset";
  EXPECT_TRUE(chan->Events[1]->Wait(0));
  EXPECT_FALSE(chan->Events[2]->Wait(0));
  EXPECT_FALSE(chan->DecodeEvents[0]->Wait(0));
  EXPECT_FALSE(chan->RecogEvents[3]->Wait(0));
}

TEST(Chan, AnalysisIndicesStayInsideTheirArrays) {
  testing_support::ProgramFolderFixture folder;
  const auto chan = std::make_unique<TRecogChan>();
  struct Case {
    std::int32_t write, held;
  };
  // RecogNumIndex keeps its previous value on a write out of range: 3 and -1 leave 2, then 0 is
  // taken and 127 leaves 0.
  for (const Case c : {Case{2, 2}, Case{3, 2}, Case{-1, 2}, Case{0, 0}, Case{127, 0}}) {
    chan->RecogNumIndex = c.write;
    EXPECT_EQ(chan->RecogNumIndex, c.held) << c.write;
  }
  // VariantCount takes values from 0 to 256, where 256 means a full table; an increment past 256,
  // a write of 300 and a write of -1 all leave the 256 held before.
  auto& count = chan->VariantCount[1];
  count = 255;
  ++count;
  EXPECT_EQ(count, 256) << "a full table";
  ++count;
  EXPECT_EQ(count, 256);
  count = 300;
  EXPECT_EQ(count, 256);
  count = -1;
  EXPECT_EQ(count, 256);
  count = 0;
  EXPECT_EQ(count, 0);
}

}  // namespace
