/*
 * Drives StartupUnits and ShutdownUnits directly and checks the units' global state between them.
 * An observer set with SetUnitsObserver is called as each unit's start step (+name) and exit step
 * (-name) begins, so a test records the order and, through the globals, what existed at that
 * moment; an exception thrown from the observer aborts the start-up. The globals are shared across
 * tests, so each test ends with ShutdownUnits or a failed start and clears the observer.
 */
#include "app/UnitsStartup.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/Fdb_filler_samples.h"
#include "foundation/Fsettings.h"
#include "foundation/Zemtar_init.h"
#include "foundation/Zemtar_mysql.h"
#include "recognition/Zemtar_structs_stopwatch.h"
#include "tests/support/TempDir.h"

namespace {

// What existed when each unit's step ran.
struct Seen {
  std::string step;
  // Flags read from the globals at each observer call, that is, before that step's own work.
  bool channels, stopWatches, settings, fillerSamples;
};

TEST(UnitsStartup, OrderOfStartAndExitThroughTheRealSequence) {
  testing_support::ProgramFolderFixture folder;  // no network files
  std::vector<Seen> seen;
  SetUnitsObserver([&seen](const char* unit, bool starting) {
    seen.push_back({std::string(starting ? "+" : "-") + unit, RecogChan.Built(), StopWatches.has_value(),
                    !SettingsPermissions.empty(), FillSamples != nullptr});
  });
  // A non-empty value, so that the start-up resetting it to empty (checked below) is visible.
  DBServName = "elsewhere";

  StartupUnits();
  EXPECT_TRUE(RecogChan.Built());
  EXPECT_EQ(RecogChan[3].Makers[3].Patterns.size(), 12u);
  EXPECT_EQ(DBServName, "");
  EXPECT_EQ(SettingsTexts.size(), 4u);
  EXPECT_EQ(SettingsPermissions.size(), 20u);
  EXPECT_EQ(fmSettings, nullptr);
  ASSERT_TRUE(StopWatches.has_value());
  EXPECT_EQ(StopWatches->size(), 30u);
  ShutdownUnits();
  SetUnitsObserver(nullptr);

  const std::vector<std::string> units = {
      "Kolvar_misc",    "Uservice", "Zemtar_misc", "Zemtar_init", "Fdebug",         "Zemtar_showdebug", "Zemtar_mysql",
      "Zemtar_structs", "Umain",    "Fsettings",   "Fdb_filler",  "Fanalisysdebug", "StopWatches"};
  std::vector<std::string> expected;
  for (const auto& u : units) expected.push_back("+" + u);
  for (auto it = units.rbegin(); it != units.rend(); ++it) expected.push_back("-" + *it);
  std::vector<std::string> steps;
  for (const Seen& s : seen) steps.push_back(s.step);
  EXPECT_EQ(steps, expected);

  // The channel records are built by the fourth step and destroyed by its exit step (the 23rd).
  ASSERT_EQ(seen.size(), 26u);
  // The observer runs before the step's work: index 3 (+Zemtar_init) still sees no channels and
  // index 4 does, while index 22 (-Zemtar_init) still sees them because that step destroys them.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].channels, i >= 4 && i <= 22) << seen[i].step;
  // Index 12 is +StopWatches, 13 is -StopWatches and 14 is -Fanalisysdebug.
  EXPECT_FALSE(seen[12].stopWatches) << "the stop-watches come last";
  EXPECT_TRUE(seen[13].stopWatches) << "and go first";
  EXPECT_FALSE(seen[14].stopWatches);
  EXPECT_TRUE(seen[15].settings) << "the filler's place lies before the settings' exit";
  // The filler's sample store is built by its own step (the 11th) and freed by its exit step (the 16th).
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].fillerSamples, i >= 11 && i <= 15) << seen[i].step;

  EXPECT_FALSE(RecogChan.Built());
  EXPECT_FALSE(StopWatches.has_value());
  EXPECT_TRUE(SettingsPermissions.empty());
  EXPECT_EQ(FillSamples, nullptr);
  EXPECT_EQ(TypeStr[0], "");
}

TEST(UnitsStartup, AFailedStepShutsDownEveryUnitWhoseStepBeganAndPassesItsExceptionOn) {
  testing_support::ProgramFolderFixture folder;
  std::vector<std::string> steps;
  SetUnitsObserver([&steps](const char* unit, bool starting) {
    steps.push_back(std::string(starting ? "+" : "-") + unit);
    // Throwing as the Fsettings start step begins aborts the start-up; the expected trace still
    // has -Fsettings, since its step had begun.
    if (starting && std::string(unit) == "Fsettings") throw std::runtime_error("settings");
  });
  try {
    StartupUnits();
    ADD_FAILURE() << "the start-up went through";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "settings");
  }
  SetUnitsObserver(nullptr);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "+Kolvar_misc",      "+Uservice",     "+Zemtar_misc",    "+Zemtar_init",  "+Fdebug",
                       "+Zemtar_showdebug", "+Zemtar_mysql", "+Zemtar_structs", "+Umain",        "+Fsettings",
                       "-Fsettings",        "-Umain",        "-Zemtar_structs", "-Zemtar_mysql", "-Zemtar_showdebug",
                       "-Fdebug",           "-Zemtar_init",  "-Zemtar_misc",    "-Uservice",     "-Kolvar_misc"}));
  EXPECT_FALSE(RecogChan.Built()) << "the channel records were destroyed";
  EXPECT_TRUE(SettingsPermissions.empty());
  EXPECT_EQ(TypeStr[0], "");
}

TEST(UnitsStartup, TablesAndFlags) {
  testing_support::ProgramFolderFixture folder;
  StartupUnits();
  EXPECT_EQ(TypeStr[0], Cp("Гражданский"));
  EXPECT_EQ(TypeStr[6], Cp("Введённый"));
  EXPECT_EQ(TypeStr[11], Cp("Беларус. устар. (тип 2)"));
  EXPECT_EQ(TypeStr[15], Cp("Молдавский"));
  for (int i = 16; i < 32; ++i) EXPECT_EQ(TypeStr[i], "") << i;
  // The first 13 entries are set in this order, 13 to 29 stay zero, and 30 and 31 are set apart
  // from them.
  EXPECT_EQ(std::vector<std::int16_t>(TypeStrNum, TypeStrNum + 13),
            (std::vector<std::int16_t>{0, 1, 2, 3, 4, 8, 10, 9, 11, 5, 13, 14, 15}));
  for (int i = 13; i < 30; ++i) EXPECT_EQ(TypeStrNum[i], 0) << i;
  EXPECT_EQ(TypeStrNum[30], 12);
  EXPECT_EQ(TypeStrNum[31], 6);
  EXPECT_EQ(Days[0], Cp("Вс"));
  EXPECT_EQ(Days[6], Cp("Сб"));
  EXPECT_TRUE(OutNums);
  EXPECT_TRUE(RecogZoneContinueLines);
  EXPECT_FALSE(AnalisysDebugInfo || CompareResultNum || ImagesRec || SaveToBMP || InvDirection);
  EXPECT_FALSE(ChannelsStarted || RecogDisabled || ClientModeA || ClientModeB);
  for (std::int32_t total : PerfTotals) EXPECT_EQ(total, 0);
  for (int c = 0; c < ChannelCount; ++c) EXPECT_EQ(RecogChan[c].Makers[0].Patterns.size(), 12u) << c;
  // Indexing past the last channel throws instead of reading beyond the records.
  EXPECT_THROW(RecogChan[4], std::out_of_range);
  ShutdownUnits();
}

}  // namespace
