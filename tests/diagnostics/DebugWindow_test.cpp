// The debug window: statistics step, log echo, search in the analysed
// numbers, option flags and symbol amplification.
#include <gtest/gtest.h>

#include <QStyle>
#include <QTest>
#include <array>
#include <functional>

#include "diagnostics/Fdebug_stats.h"
#include "diagnostics/Fdebug_symbolamp.h"
#include "tests/diagnostics/DebugWindowFixture.h"
#include "tests/support/FixedClock.h"
#include "tests/support/ScriptedDialogs.h"

using namespace testing_support;
using debug_stats::Cell;
using vcl::FromQ;
using vcl::ToQ;

namespace {

// Counters that tell the channels and rows apart.
void FillCounters() {
  // Channel c gets frames 10+c, first decoded count 20+c and recognised count 30+c, so channel 2
  // shows 12, 22 and 32. Its attempts 1 to 4 add up to 10.
  for (int c = 0; c < ChannelCount; ++c) {
    TRecogChan& ch = RecogChan[c];
    ch.FramesPerSec = static_cast<std::uint8_t>(10 + c);
    ch.DecodedPerSec[0] = static_cast<std::uint8_t>(20 + c);
    ch.DecodedPerSec[1] = 5;
    ch.DecodedPerSec[2] = 6;
    ch.DecodedPerSec[3] = 7;
    for (int i = 0; i < 4; ++i) ch.AttemptsPerSec[i] = i + 1;
    ch.RecognisedPerSec = 30 + c;
  }
  // The totals 100 to 104 land in the sum column at rows 1, 2, 6 and 10, and in column 6 at row 6.
  for (int i = 0; i < 5; ++i) PerfTotals[i] = 100 + i;
}

using DebugStats = DebugWindowTest;

TEST_F(DebugStats, StepShowsTheChosenChannelsAndZeroesEveryCounter) {
  // Channel 2 fills column 3 (channel plus one) from top to bottom: 12, 22, 5, 6, 7, 1, 2, 3, 4,
  // 32. Even rows carry "." because the step runs with the flag set, which matches the Marker
  // cases for a true flag.
  const std::vector<Cell> channel2 = {{3, 1, "12"},  {3, 2, "22."},  {3, 3, "5"},    {3, 4, "6."},   {3, 5, "7"},
                                      {3, 6, "1."},  {3, 7, "2"},    {3, 8, "3."},   {3, 9, "4"},    {3, 10, "32."},
                                      {5, 1, "100"}, {5, 2, "101."}, {5, 6, "102."}, {5, 10, "103"}, {6, 6, "104"}};
  const AnsiString status2 = Cp("Получено кадров: 12   Попыток распознавания: 10.");
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool visible;
    std::vector<Cell> cells;
    std::array<AnsiString, 4> status;  // "" for a channel without a text
  };
  // A status text appears for a channel with statistics enabled, or for an active channel while
  // channels run. Grid cells are produced only when the window is visible and some channel has
  // statistics enabled.
  const Case cases[] = {
      {"nothing shown", [] {}, true, {}, {}},
      {"statistics of channel 2, window visible",
       [] { RecogChan[2].StatsEnabled = true; },
       true,
       channel2,
       {"", "", status2, ""}},
      {"statistics of channel 2, window hidden",
       [] { RecogChan[2].StatsEnabled = true; },
       false,
       {},
       {"", "", status2, ""}},
      {"active channel 0 while channels run",
       [] {
         ChannelsStarted = true;
         RecogChan[0].Active = true;
       },
       false,
       {},
       {Cp("Получено кадров: 10   Попыток распознавания: 10."), "", "", ""}},
      {"active channel 0, channels not started", [] { RecogChan[0].Active = true; }, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the global channel records, so each one starts from all channels inactive.
    for (int ch = 0; ch < ChannelCount; ++ch) RecogChan[ch].Active = RecogChan[ch].StatsEnabled = false;
    ChannelsStarted = false;
    c.setup();
    // The counters are refilled after setup because every step zeroes them.
    FillCounters();
    // The step flips the flag, so false going in must come out true.
    bool blink = false;  // the first step of a run sets it
    const debug_stats::Tick tick = debug_stats::StatisticsStep(blink, c.visible);
    EXPECT_TRUE(blink);
    EXPECT_EQ(tick.cells, c.cells);
    // A channel without a text yields an empty optional, which compares as "".
    for (int ch = 0; ch < ChannelCount; ++ch) EXPECT_EQ(tick.status[ch].value_or(""), c.status[ch]) << "channel " << ch;
    for (int ch = 0; ch < ChannelCount; ++ch) {
      const TRecogChan& r = RecogChan[ch];
      EXPECT_EQ(r.FramesPerSec, 0);
      EXPECT_EQ(r.DecodedPerSec[0], 0);
      // One decoding thread: the other decoded-frames counters are left alone.
      EXPECT_EQ(r.DecodedPerSec[1], 5);
      EXPECT_EQ(r.DecodedPerSec[3], 7);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(r.AttemptsPerSec[i], 0);
      EXPECT_EQ(r.RecognisedPerSec, 0);
    }
    // The sums are cleared along with the per-channel counters.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PerfTotals[i], 0);
  }
}

// In columns 1 to 4, a true flag marks even rows and a false one odd rows, so (1,2,true) and
// (1,1,false) both give ".". Column 5 follows this at rows 1 and 2, but at row 10 the mark comes
// with a false flag. Column 6, row 6 is never marked.
TEST(DebugStatsMarker, MovesBetweenEvenAndOddRowsAsTheFlagBlinks) {
  struct Case {
    int col, row;
    bool blink;
    const char* marker;
  };
  const Case cases[] = {
      {1, 1, true, ""},   {1, 2, true, "."},   {1, 1, false, "."}, {1, 2, false, ""},
      {4, 10, true, "."}, {5, 1, true, ""},    {5, 2, true, "."},  {5, 6, false, ""},
      {5, 10, true, ""},  {5, 10, false, "."}, {6, 6, true, ""},   {6, 6, false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_stats::Marker(c.col, c.row, c.blink), c.marker) << c.col << "," << c.row << " " << c.blink;
}

// While recognition is suspended, the checks come in order: settings open, then recognition
// disabled, then client mode A. Without suspension, settings and disabled are ignored and only
// client mode B replaces the attempts figure. The flag moves the dot: on gives three blanks and a
// final ".", off gives ".  " after the frames and two trailing blanks.
TEST_F(DebugStats, StatusTextNamesTheFirstReasonThatApplies) {
  struct Case {
    bool suspended, settings, disabled, clientA, clientB;
    std::uint8_t frames;
    const char* onText;   // while the flag is true
    const char* offText;  // while it is false
  };
  const Case cases[] = {
      {true, true, true, true, false, 7, "Получено кадров: 7   [ОТКРЫТЫ НАСТРОЙКИ]",
       "Получено кадров: 7.  [ОТКРЫТЫ НАСТРОЙКИ]"},
      {true, false, true, false, true, 7, "Получено кадров: 7   [ОТКЛЮЧЕНО РАСПОЗНАВАНИЕ]",
       "Получено кадров: 7.  [ОТКЛЮЧЕНО РАСПОЗНАВАНИЕ]"},
      {true, false, false, true, false, 7, "Получено кадров: 7   [ОБЗОРНАЯ КАМЕРА]",
       "Получено кадров: 7.  [ОБЗОРНАЯ КАМЕРА]"},
      {false, true, true, false, true, 7, "Получено кадров: 7   [РЕЖИМ КЛИЕНТА]",
       "Получено кадров: 7.  [РЕЖИМ КЛИЕНТА]"},
      {false, true, true, false, false, 255, "Получено кадров: 255   Попыток распознавания: 10.",
       "Получено кадров: 255.  Попыток распознавания: 10  "},
  };
  TRecogChan& ch = RecogChan[1];
  // Attempts 1 to 4 give the 10 expected in the last case.
  for (int i = 0; i < 4; ++i) ch.AttemptsPerSec[i] = i + 1;
  for (const Case& c : cases) {
    ch.RecogSuspended = c.suspended;
    ch.FramesPerSec = c.frames;
    RecogDisabled = c.disabled;
    ClientModeA = c.clientA;
    ClientModeB = c.clientB;
    EXPECT_EQ(debug_stats::ChannelStatusText(ch, true, c.settings), Cp(c.onText));
    EXPECT_EQ(debug_stats::ChannelStatusText(ch, false, c.settings), Cp(c.offText));
  }
}

// The first tick runs on a hidden window, so only the status labels change. It also flips the
// global flag to true.
TEST_F(DebugStats, TimerWritesTheGridOnlyWhileTheWindowIsShown) {
  RecogChan[1].StatsEnabled = true;
  RecogChan[1].FramesPerSec = 9;
  window->RecogTryTimerTimer();
  EXPECT_TRUE(BlinkFlag);
  EXPECT_EQ(window->sgPerformInfo->Cells(2, 1), "");
  EXPECT_EQ(FromQ(window->ChannelStatus[1]->text()), Cp("Получено кадров: 9   Попыток распознавания: 0."));
  EXPECT_EQ(window->ChannelStatus[0]->text(), "");

  window->show();
  // The first tick zeroed the counter, so it is set again.
  RecogChan[1].FramesPerSec = 9;
  window->RecogTryTimerTimer();
  // The second tick flips the flag back to false, so odd row 1 gets the "." in "9.".
  EXPECT_FALSE(BlinkFlag);
  EXPECT_EQ(window->sgPerformInfo->Cells(2, 1), "9.");
  // Cell (6,6) reads "0" because the fixture zeroed the totals.
  EXPECT_EQ(window->sgPerformInfo->Cells(6, 6), "0");
  EXPECT_EQ(window->sgPerformInfo->Cells(1, 1), "") << "channel 0 is not shown";
  EXPECT_EQ(FromQ(window->ChannelStatus[1]->text()), Cp("Получено кадров: 9.  Попыток распознавания: 0  "));
  EXPECT_EQ(RecogChan[1].FramesPerSec, 0);
  EXPECT_TRUE(window->RecogTryTimer->isActive());
  EXPECT_EQ(window->RecogTryTimer->interval(), 1000);
}

using DebugWindow = DebugWindowTest;

TEST_F(DebugWindow, HeadersPagesAndOptionBoxes) {
  EXPECT_EQ(RowOf(window->sgDebugInfo, 0),
            (std::vector<AnsiString>{Cp("Кан."), Cp("Отладочное cообщение"), Cp("Тип сообщения"), Cp("Дата/Время")}));
  // In the code-page text, "Отладочное " is 10 letters plus a blank, so index 11 is the first
  // letter of the second word.
  EXPECT_EQ(window->sgDebugInfo->Cells(1, 0)[11], 'c') << "the second word begins with a Latin c";
  EXPECT_EQ(RowOf(window->sgAllNums, 0),
            (std::vector<AnsiString>{Cp("Номер"), Cp("Дата"), Cp("Время"), Cp("№ в кадре")}));
  const vcl::TStringGrid* perf = window->sgPerformInfo;
  // There are 11 rows: a header and ten counters. There are 7 columns: labels, four channels, the
  // sum and "E".
  EXPECT_EQ(perf->RowCount(), 11);
  EXPECT_EQ(perf->ColCount(), 7);
  EXPECT_EQ(perf->Cells(0, 0), "");
  EXPECT_EQ(perf->Cells(5, 0), Cp("Сумма"));
  EXPECT_EQ(perf->Cells(6, 0), "E");
  EXPECT_EQ(perf->Cells(0, 1), Cp("Получено всего кадров по сети/сек."));
  EXPECT_EQ(perf->Cells(0, 5), Cp("Распакованных из JPEG/сек. (Поток 4)"));
  EXPECT_EQ(perf->Cells(0, 10), Cp("Из них успешно распознано/сек."));

  const char* pages[] = {"Отладка", "Производительность", "Анализ номеров", "Распознавание"};
  ASSERT_EQ(window->PageControl1->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FromQ(window->PageControl1->tabText(i)), Cp(pages[i]));
  EXPECT_EQ(window->PageControl1->currentIndex(), 0);
  EXPECT_EQ(FromQ(window->windowTitle()), Cp("Окно отладки"));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(DebugWindow, ClearButtonsShowTheStylesResetGlyphOnceShown) {
  window->show();
  ASSERT_FALSE(window->btnClearLog->icon().isNull());
  // Equal cache keys mean both buttons share one icon.
  EXPECT_EQ(window->btnClear->icon().cacheKey(), window->btnClearLog->icon().cacheKey()) << "one glyph, read once";
  const QIcon expected = window->style()->standardIcon(QStyle::SP_DialogResetButton);
  EXPECT_EQ(window->btnClearLog->icon().availableSizes(), expected.availableSizes());
  window->hide();
  // Showing the window again must not load a second glyph.
  window->show();
  EXPECT_EQ(window->btnClear->icon().cacheKey(), window->btnClearLog->icon().cacheKey());
}

TEST_F(DebugWindow, LogEchoAppendsRowsAndClearStartsAgain) {
  FixedClock clock;  // 9:05:07, 7 ms
  platform::ScopedEnv scoped(clock);
  // Message types map as 0 to ERROR, 2 to INFO and 3 to OK; type 9 falls to "----". The fixed
  // clock gives an unpadded hour and milliseconds.
  ShowDebug(3, 2, "first");
  ShowDebug(0, 0, Cp("вторая"));
  ShowDebug(1, 9, "third");
  const vcl::TStringGrid* grid = window->sgDebugInfo;
  EXPECT_EQ(DebugInfoRow, 3);
  // The row count is the number of messages plus the header.
  EXPECT_EQ(grid->RowCount(), 4);
  EXPECT_EQ(RowOf(grid, 1), (std::vector<AnsiString>{"3", "first", "INFO", Cp("9:05:07 7мс")}));
  EXPECT_EQ(RowOf(grid, 2), (std::vector<AnsiString>{"0", Cp("вторая"), "ERROR", Cp("9:05:07 7мс")}));
  EXPECT_EQ(RowOf(grid, 3), (std::vector<AnsiString>{"1", "third", "----", Cp("9:05:07 7мс")}));
  EXPECT_EQ(grid->Row(), 3) << "the last row is selected";

  window->chbDebugInfo->setChecked(false);
  ShowDebug(0, 0, "not echoed");
  EXPECT_EQ(DebugInfoRow, 3);
  EXPECT_EQ(grid->RowCount(), 4);
  window->chbDebugInfo->setChecked(true);

  window->btnClearLog->click();
  EXPECT_EQ(DebugInfoRow, 0);
  // Clearing leaves the header and one blank row. The next message fills row 1 without adding a
  // row.
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(RowOf(grid, 1), (std::vector<AnsiString>{"", "", "", ""}));
  ShowDebug(2, 3, "again");
  EXPECT_EQ(DebugInfoRow, 1);
  EXPECT_EQ(grid->RowCount(), 2);
  EXPECT_EQ(RowOf(grid, 1), (std::vector<AnsiString>{"2", "again", "OK", Cp("9:05:07 7мс")}));

  window.reset();
  // With the window gone, ShowDebug must skip the echo rather than reach the grid.
  ShowDebug(0, 2, "no window: the echo is skipped");
}

TEST_F(DebugWindow, SearchStepsUpwardsThroughTheAnalysedNumbers) {
  // Rows 1 to 4. A three-cell row, as the output row below, leaves column 3 as it was.
  window->AppendAllNumsRow({Cp("Распознан как \"A123BC77\""), "*****", "*****", Cp("1-й")});
  window->AppendAllNumsRow({"[ A123BC77   ]", "[ 2 2 2 2 2 2 2 2 2 ]", Cp("[ Кол-во=2 ]")});
  window->AppendAllNumsRow({Cp("-> ВЫВОД |A123BC77   |"), "---", "---"});
  window->AppendAllNumsRow({Cp("Распознан как \"K555MM99\""), "*****", "*****", Cp("1-й")});
  ASSERT_EQ(AllNumsRow, 4);
  EXPECT_EQ(window->sgAllNums->Cells(3, 3), "") << "an output row leaves column 3 alone";

  struct Step {
    const char* typed;  // nullptr: press "Далее"
    int row;            // FindRow afterwards, also the selected row when not 0
  };
  // The search runs from the newest row upward. "A123" first hits row 3, then rows 2 and 1, then 0
  // when no hit is left, and the next press starts again at row 3. Typed text always starts from
  // the newest row. Column 3 is not searched, matching is case-sensitive, and empty text finds
  // nothing.
  const Step steps[] = {
      {"A123", 3},   {nullptr, 2}, {nullptr, 1}, {nullptr, 0}, {nullptr, 3},  // past the oldest hit, once nothing
      {"K555", 4},   {nullptr, 0}, {"BC7", 3},                                // typing restarts from the newest row
      {"1-й", 0},                                                             // column 3 is not searched
      {"Кол-во", 2}, {"a123", 0},                                             // case-sensitive
      {"", 0},       {nullptr, 0},
  };
  for (const Step& s : steps) {
    if (s.typed) window->edFind->setText(ToQ(Cp(s.typed)));
    else window->btnFindNext->click();
    SCOPED_TRACE(s.typed ? s.typed : "next");
    EXPECT_EQ(FindRow, s.row);
    if (s.row != 0) {
      EXPECT_EQ(window->sgAllNums->Row(), s.row);
    }
  }

  window->btnClear->click();
  EXPECT_EQ(AllNumsRow, 0);
  EXPECT_EQ(window->sgAllNums->RowCount(), 2);
  window->edFind->setText("A123");
  // With no rows, any text yields 0.
  EXPECT_EQ(FindRow, 0) << "an empty list finds nothing";
  window->AppendAllNumsRow({"A123", "", "", ""});
  EXPECT_EQ(AllNumsRow, 1) << "after the clear the next row goes to row 1";
  window->btnFindNext->click();
  EXPECT_EQ(FindRow, 1);
}

TEST_F(DebugWindow, CheckBoxesCopyTheirStateIntoTheFlags) {
  struct Case {
    QCheckBox* box;
    bool* flag;
    bool initial;
  };
  const Case cases[] = {
      {window->chbOutNums, &OutNums, true},
      {window->chbAnalisysDebugInfo, &AnalisysDebugInfo, false},
      {window->chbImagesRec, &ImagesRec, false},
      {window->chbInvDirection, &InvDirection, false},
      {window->chbCompareResultNum, &CompareResultNum, false},
      {window->chbSaveToBMP, &SaveToBMP, false},
      {window->chbRecogZoneContinueLines, &RecogZoneContinueLines, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box->objectName().toStdString());
    EXPECT_EQ(c.box->isChecked(), c.initial);
    EXPECT_EQ(*c.flag, c.initial);
    // The page is reset before each click, so the page check sees only that box's effect.
    window->PageControl1->setCurrentIndex(0);
    c.box->click();
    EXPECT_EQ(*c.flag, !c.initial);
    c.box->click();
    EXPECT_EQ(*c.flag, c.initial);
    // Only the analysis box turns to the page of the analysed numbers, checked or not.
    EXPECT_EQ(window->PageControl1->currentIndex(), c.box == window->chbAnalisysDebugInfo ? 2 : 0);
  }
}

// position[i] is the slot of symbol i (X, Y, Z). For example, {2,0,1} puts Y in slot 0, Z in slot
// 1 and X in slot 2. The enabled flags are reordered the same way, so {true,false,true} becomes
// {false,true,true}. Positions must be 0, 1 and 2, each once; a duplicate or one outside that
// range gives nullopt.
TEST(DebugSymbolAmp, SequenceOnlyForThreeDifferentPositions) {
  struct Case {
    int position[3];
    bool enabled[3];
    std::optional<debug_symbolamp::Sequence> expected;
  };
  const Case cases[] = {
      {{0, 1, 2}, {false, false, false}, debug_symbolamp::Sequence{{'X', 'Y', 'Z'}, {false, false, false}}},
      {{2, 0, 1}, {true, false, true}, debug_symbolamp::Sequence{{'Y', 'Z', 'X'}, {false, true, true}}},
      {{1, 2, 0}, {false, true, false}, debug_symbolamp::Sequence{{'Z', 'X', 'Y'}, {false, false, true}}},
      {{0, 0, 2}, {true, true, true}, std::nullopt},
      {{2, 1, 2}, {true, true, true}, std::nullopt},
      {{-1, 1, 2}, {true, true, true}, std::nullopt},
      {{0, 1, 3}, {true, true, true}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(debug_symbolamp::BuildSequence(c.position, c.enabled), c.expected)
        << c.position[0] << c.position[1] << c.position[2];
}

TEST_F(DebugWindow, ApplySendsTheChoiceToEveryRecogniser) {
  auto expectEverywhere = [](std::array<bool, 3> enabled) {
    for (int c = 0; c < ChannelCount; ++c) {
      for (const Lp_Maker& maker : RecogChan[c].Makers) {
        // Every maker must hold patterns, or the check below would pass on nothing.
        ASSERT_FALSE(maker.Patterns.empty());
        for (const auto& pattern : maker.Patterns)
          EXPECT_EQ((std::array<bool, 3>{pattern->AmpEnable[0], pattern->AmpEnable[1], pattern->AmpEnable[2]}),
                    enabled);
      }
    }
  };
  // Captures message boxes instead of showing them, so the warning can be counted.
  ScriptedDialogs dialogs;
  // Z first, then X, then Y; X and Z on.
  window->cbXSymbolAmpPosInSeq->setCurrentIndex(1);
  window->cbYSymbolAmpPosInSeq->setCurrentIndex(2);
  window->cbZSymbolAmpPosInSeq->setCurrentIndex(0);
  window->chbXSymbolAmp->setChecked(true);
  window->chbZSymbolAmp->setChecked(true);
  window->btnApplySymbolAmp->click();
  // AmpOrder lists symbols by slot (X=0, Y=1, Z=2): slot 0 holds Z, slot 1 X and slot 2 Y.
  EXPECT_EQ((std::array<std::int32_t, 3>{Lp_Pattern::AmpOrder[0], Lp_Pattern::AmpOrder[1], Lp_Pattern::AmpOrder[2]}),
            (std::array<std::int32_t, 3>{2, 0, 1}));
  // AmpEnable stays in X, Y, Z order and does not follow the slots.
  expectEverywhere({true, false, true});
  EXPECT_TRUE(dialogs.messages().empty());

  // A position typed over names none: nothing is sent, the operator is told.
  window->cbYSymbolAmpPosInSeq->setEditText("7");
  window->chbYSymbolAmp->setChecked(true);
  window->btnApplySymbolAmp->click();
  expectEverywhere({true, false, true});
  ASSERT_EQ(dialogs.messages().size(), 1u);
  EXPECT_EQ(dialogs.messages()[0].caption, Cp("Предупреждение"));
  EXPECT_EQ(dialogs.messages()[0].owner, "fmDebug");
}

}  // namespace
