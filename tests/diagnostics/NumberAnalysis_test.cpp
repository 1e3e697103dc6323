// The number analysis replayed over typed lines, and the analysis window
// writing into the debug window's list.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "diagnostics/Fanalisysdebug.h"
#include "diagnostics/Fanalisysdebug_analysis.h"
#include "tests/diagnostics/DebugWindowFixture.h"

using namespace testing_support;

namespace {

using Row = std::vector<AnsiString>;

// The row for one read line: the number in quotes, two star cells and a fourth text cell.
Row In(const char* number) { return {Cp("Распознан как \"") + number + "\"", "*****", "*****", Cp("1-й")}; }

// The row for one variant: the number with three trailing spaces, one vote for each of positions 1
// to 9 followed by a blank, and how many readings gave exactly this number.
Row Var(const char* number, std::array<int, 9> votes, int count) {
  AnsiString v = "[ ";
  for (int x : votes) v += std::to_string(x) + " ";
  return {"[ " + AnsiString(number) + "   ]", v + "]", Cp("[ Кол-во=") + std::to_string(count) + " ]"};
}

// The row for the voted result, padded to eleven characters between bars.
Row Out(const char* voted) { return {Cp("-> ВЫВОД |") + voted + "|", "---", "---"}; }

std::array<int, 9> All(int v) { return {v, v, v, v, v, v, v, v, v}; }

// One replay: memo lines of the form "number type", the rows expected, and group 0's state
// afterwards.
struct Case {
  const char* name;
  std::vector<const char*> lines;
  std::vector<Row> rows;
  int variantCount;
  const char* lastNumber;
  const char* lastOutput;  // afterwards
  const char* handedOver;  // RecogNums[index].Number afterwards ("old" when untouched)
  const char* lastOutputBefore = "";
  bool storeOutput = true;
  int recogNumIndex = 0;
};

// Each test gets a fresh channel and a program folder without network files.
class NumberAnalysis : public ::testing::Test {
 protected:
  ProgramFolderFixture folder;  // no network files
  std::unique_ptr<TRecogChan> chan = std::make_unique<TRecogChan>();

  // Collects rows in the order Replay hands them to the callback.
  std::vector<Row> Run(const std::vector<AnsiString>& lines) {
    std::vector<Row> rows;
    number_analysis::Replay(*chan, lines, [&rows](const Row& cells) { rows.push_back(cells); });
    return rows;
  }
};

// For each position, a vote counts the readings in the group that have the same character there.
// In the worked example, three readings agree everywhere except position 4, where two read 3 and
// one reads 8. So A123BC77 gets 3s with a 2 at that position, A128BC77 gets 3s with a 1, and
// A123BC77 stays the output.
TEST_F(NumberAnalysis, ReplaysLinesAsTheChannelWould) {
  const Case cases[] = {
      {"worked example",
       {"A123BC77 0", "A123BC77 0", "A128BC77 0"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   "), In("A128BC77"),
        Var("A123BC77", {3, 3, 3, 2, 3, 3, 3, 3, 3}, 2), Var("A128BC77", {3, 3, 3, 1, 3, 3, 3, 3, 3}, 1),
        Out("A123BC77   ")},
       2,
       "A128BC77",
       "A123BC77",
       "A123BC77"},
      {"the result equals the one handed over in an earlier click",
       {"A123BC77 0", "A123BC77 0"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   ")},
       1,
       "A123BC77",
       "A123BC77",
       "old",
       "A123BC77"},
      {"StoreOutput off: only the last output changes",
       {"A123BC77 0", "A123BC77 0"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   ")},
       1,
       "A123BC77",
       "A123BC77",
       "old",
       "",
       false},
      {"the selected recognised-number slot receives it",
       {"A123BC77 0", "A123BC77 0"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   ")},
       1,
       "A123BC77",
       "A123BC77",
       "A123BC77",
       "",
       true,
       2},
      {"empty memo", {}, {}, 0, "", "", "old"},
      {"type 0: one key difference but characters 1 and 5 differ",
       {"A123BC77 0", "K128MC77 0"},
       {In("A123BC77"), In("K128MC77")},
       1,
       "K128MC77",
       "",
       "old"},
      {"type 1: key from position 3, characters 1 and 2 compared",
       {"A123BC77 1", "A124BC77 1", "B034BC77 1"},
       {In("A123BC77"), In("A124BC77"), Var("A123BC77", {2, 2, 2, 1, 2, 2, 2, 2, 2}, 1),
        Var("A124BC77", {2, 2, 2, 1, 2, 2, 2, 2, 2}, 1), Out("A124BC77   "), In("B034BC77")},
       1,
       "B034BC77",
       "A124BC77",
       "A124BC77"},
      {"type 2: the fourth key position is not compared",
       {"A123BC77 2", "A123CC77 2"},
       {In("A123BC77"), In("A123CC77"), Var("A123BC77", {2, 2, 2, 2, 1, 2, 2, 2, 2}, 1),
        Var("A123CC77", {2, 2, 2, 2, 1, 2, 2, 2, 2}, 1), Out("A123CC77   ")},
       2,
       "A123CC77",
       "A123CC77",
       "A123CC77"},
      {"type 3: one key difference, no further characters compared",
       {"A123BC77 3", "K125MC77 3"},
       {In("A123BC77"), In("K125MC77"), Var("A123BC77", {1, 2, 2, 1, 1, 2, 2, 2, 2}, 1),
        Var("K125MC77", {1, 2, 2, 1, 1, 2, 2, 2, 2}, 1), Out("K125MC77   ")},
       2,
       "K125MC77",
       "K125MC77",
       "K125MC77"},
      {"type 4: keys B123 and A153 differ twice",
       {"A153BC77 4", "B123BC77 4"},
       {In("A153BC77"), In("B123BC77")},
       1,
       "B123BC77",
       "",
       "old"},
      {"type 4: keys A123 and A153 differ once",
       {"A153BC77 4", "A123BC77 4"},
       {In("A153BC77"), In("A123BC77"), Var("A153BC77", {2, 2, 1, 2, 2, 2, 2, 2, 2}, 1),
        Var("A123BC77", {2, 2, 1, 2, 2, 2, 2, 2, 2}, 1), Out("A123BC77   ")},
       2,
       "A123BC77",
       "A123BC77",
       "A123BC77"},
      {"types 5 to 9 are never the same vehicle",
       {"A123BC77 5", "A123BC77 9"},
       {In("A123BC77"), In("A123BC77")},
       1,
       "A123BC77",
       "",
       "old"},
      {"anything after the type digit is ignored",
       {"A123BC77 0xyz", "A123BC77 0 1"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   ")},
       1,
       "A123BC77",
       "A123BC77",
       "A123BC77"},
      {"no blank: empty number, the first character is the type",
       {"A123BC77 0", "5", "A123BC77 0"},
       {In("A123BC77"), In(""), In("A123BC77")},
       1,
       "A123BC77",
       "",
       "old"},
      {"empty line and a letter for a type write nothing, but their numbers count",
       {"A123BC77 0", "", "A123BC77 0", "K999MM99 x", "A123BC77 0"},
       {In("A123BC77"), In("A123BC77"), In("A123BC77")},
       1,
       "A123BC77",
       "",
       "old"},
      {"five characters: counted, but no variant or output row",
       {"A1234 2", "A1234 2"},
       {In("A1234"), In("A1234")},
       1,
       "A1234",
       "",
       "old"},
      {"a key position beyond the end fails the line",
       {"A12 0", "A13 0", "A12 0"},
       {In("A12"), In("A13"), In("A12")},
       1,
       "A12",
       "",
       "old"},
      {"a further character beyond the end fails the line",
       {"A123 0", "A124 0"},
       {In("A123"), In("A124")},
       1,
       "A124",
       "",
       "old"},
      {"equal votes: the later variant wins",
       {"A123BC77 2", "A123BC78 2"},
       {In("A123BC77"), In("A123BC78"), Var("A123BC77", {2, 2, 2, 2, 2, 2, 2, 1, 2}, 1),
        Var("A123BC78", {2, 2, 2, 2, 2, 2, 2, 1, 2}, 1), Out("A123BC78   ")},
       2,
       "A123BC78",
       "A123BC78",
       "A123BC78"},
      {"the higher vote wins",
       {"A123BC77 2", "A123BC77 2", "A123BC78 2"},
       {In("A123BC77"), In("A123BC77"), Var("A123BC77", All(2), 2), Out("A123BC77   "), In("A123BC78"),
        Var("A123BC77", {3, 3, 3, 3, 3, 3, 3, 2, 3}, 2), Var("A123BC78", {3, 3, 3, 3, 3, 3, 3, 1, 3}, 1),
        Out("A123BC77   ")},
       2,
       "A123BC78",
       "A123BC77",
       "A123BC77"},
      {"corrected tail, cut at the first blank",
       {"A123BC15 0", "A123BC15 0"},
       {In("A123BC15"), In("A123BC15"), Var("A123BC15", All(2), 2), Out("A123BC150  ")},
       1,
       "A123BC15",
       "A123BC150",
       "A123BC150"},
      {"characters after position 9 are entry 0's",
       {"A123BC777X 2", "A123BC777X 2"},
       {In("A123BC777X"), In("A123BC777X"), Var("A123BC777X", All(2), 2), Out("A123BC177X   ")},
       1,
       "A123BC777X",
       "A123BC177X",
       "A123BC177X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset state that a replay must clear: VariantCount 5 and LastNumber "X" do not carry into
    // the expected values.
    chan = std::make_unique<TRecogChan>();
    chan->VariantCount[0] = 5;  // a click starts the group afresh
    chan->LastNumber[0] = "X";
    // LastOutput before the replay decides the handing over: when the new output equals it,
    // RecogNums keeps "old".
    chan->LastOutput[0] = c.lastOutputBefore;
    chan->StoreOutput = c.storeOutput;
    chan->RecogNumIndex = c.recogNumIndex;
    // "old" marks the slot, so an untouched slot can be told from one that was written.
    chan->RecogNums[c.recogNumIndex].Number = "old";
    std::vector<AnsiString> lines(c.lines.begin(), c.lines.end());
    EXPECT_EQ(Run(lines), c.rows);
    EXPECT_EQ(chan->VariantCount[0], c.variantCount);
    EXPECT_EQ(chan->LastNumber[0], c.lastNumber);
    EXPECT_EQ(chan->LastOutput[0], c.lastOutput);
    EXPECT_EQ(chan->RecogNums[c.recogNumIndex].Number, c.handedOver);
    EXPECT_EQ(chan->VariantCount[1], 0) << "only group 0 is used";
  }
}

// The exact texts: the output row pads the eight-character number to eleven characters with three
// blanks.
TEST_F(NumberAnalysis, RowTextsAsTheListShowsThem) {
  EXPECT_EQ(Run({"A123BC77 0", "A123BC77 0"}), (std::vector<Row>{
                                                   {Cp("Распознан как \"A123BC77\""), "*****", "*****", Cp("1-й")},
                                                   {Cp("Распознан как \"A123BC77\""), "*****", "*****", Cp("1-й")},
                                                   {"[ A123BC77   ]", "[ 2 2 2 2 2 2 2 2 2 ]", Cp("[ Кол-во=2 ]")},
                                                   {Cp("-> ВЫВОД |A123BC77   |"), "---", "---"},
                                               }));
}

// These cases fix how positions 7 to 9 of the voted text are corrected. "15 " becomes "150"; "14 "
// and "17 " become "177"; 9 followed by 1, 2 or 4 and a blank becomes "97 ". A leading 7 or 9 of
// three digits turns into 1, so "777" gives "177" and "912" gives "112". "93 " and "77 " stay as
// they are, and text after position 9 is kept.
TEST(NumberAnalysisTail, CorrectionsOfPositionsSevenToNine) {
  struct Case {
    const char* voted;
    const char* corrected;
  };
  const Case cases[] = {
      {"A123BC15 ", "A123BC150"}, {"A123BC14 ", "A123BC177"}, {"A123BC17 ", "A123BC177"},
      {"A123BC91 ", "A123BC97 "}, {"A123BC92 ", "A123BC97 "}, {"A123BC94 ", "A123BC97 "},
      {"A123BC93 ", "A123BC93 "}, {"A123BC77 ", "A123BC77 "}, {"A123BC777", "A123BC177"},
      {"A123BC750", "A123BC150"}, {"A123BC912", "A123BC112"}, {"A123BC14 XY", "A123BC177XY"},
  };
  for (const Case& c : cases) {
    AnsiString text = c.voted;
    number_analysis::CorrectTail(text);
    EXPECT_EQ(text, c.corrected) << c.voted;
  }
}

// Type 2 makes all 257 readings one vehicle; each reading is new, so each takes a variant entry.
TEST_F(NumberAnalysis, AFullVariantTableStartsOver) {
  // 257 readings of one vehicle (type 2: the key 123B), all different.
  std::vector<AnsiString> lines;
  for (int i = 0; i < 257; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "A123B%03d 2", i);
    lines.push_back(number);
  }
  // The table holds 256 entries: the 256th reading filled entry 255, and the 257th found the table
  // full and started over in entry 0 with a count of 1.
  const std::vector<Row> rows = Run(lines);
  EXPECT_EQ(chan->VariantCount[0], 1);
  EXPECT_EQ(chan->NumAnalysis[0][255].Number, "A123B255   ") << "the 256th reading filled the last entry";
  EXPECT_EQ(chan->NumAnalysis[0][0].Number, "A123B256   ");
  EXPECT_EQ(chan->NumAnalysis[0][0].Count, 1);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[rows.size() - 3], In("A123B256"));
  // Alone in the new table, the reading has one vote at each position.
  EXPECT_EQ(rows[rows.size() - 2], Var("A123B256", All(1), 1));
  EXPECT_EQ(rows.back(), Out("A123B256   "));
}

// The debug window fixture provides window, RowOf and the globals that the analysis writes.
class AnalysisWindow : public DebugWindowTest {
 protected:
  TfmAnalisysDebug analysis;
};

// The analysis writes into global channel 0, not into a channel owned by the test.
TEST_F(AnalysisWindow, ClickAppendsTheRowsToTheDebugWindowsList) {
  EXPECT_EQ(fmAnalisysDebug, &analysis);
  analysis.mNums->setPlainText("A123BC77 0\nA123BC77 0\n");
  analysis.btnAnalisys->click();
  const vcl::TStringGrid* list = window->sgAllNums;
  // Rows go in from row 1, so four rows end at row 4. The list holds one more row than AllNumsRow
  // and selects the last row written.
  EXPECT_EQ(AllNumsRow, 4);
  EXPECT_EQ(list->RowCount(), 5);
  EXPECT_EQ(list->Row(), 4);
  EXPECT_EQ(RowOf(list, 1), In("A123BC77"));
  // A variant row has three cells, so the fourth comes back empty.
  EXPECT_EQ(RowOf(list, 3), (Row{"[ A123BC77   ]", "[ 2 2 2 2 2 2 2 2 2 ]", Cp("[ Кол-во=2 ]"), ""}));
  // The replay handed the output to slot 0 of channel 0's recognised numbers.
  EXPECT_EQ(RecogChan[0].RecogNums[0].Number, "A123BC77");
  EXPECT_EQ(RecogChan[1].VariantCount[0], 0) << "only the first channel is analysed";

  // A second click starts the group afresh; the rows go on below.
  analysis.btnAnalisys->click();
  // Four more rows, 5 to 8, go in below the first batch.
  EXPECT_EQ(AllNumsRow, 8);
  EXPECT_EQ(RowOf(list, 5), In("A123BC77"));

  // The debug window's buttons show the other two windows.
  window->btnManualAnalisys->click();
  EXPECT_TRUE(analysis.isVisible());
  // Clear sets AllNumsRow back to 0. An empty memo then writes no row and leaves channel 0 with no
  // variants.
  window->btnClear->click();
  analysis.mNums->clear();
  analysis.btnAnalisys->click();
  EXPECT_EQ(AllNumsRow, 0);
  EXPECT_EQ(RecogChan[0].VariantCount[0], 0);
}

}  // namespace
