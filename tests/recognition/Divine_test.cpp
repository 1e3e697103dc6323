/*
 * Exercises Lp_Divine, the character network: reading its file, checking it, analysing its class
 * flags, and classifying images against results worked out by hand with the logistic function.
 * Network files are written into a temporary folder from fixture descriptions or raw bytes and
 * loaded through Lp_Maker::LoadDivine. Load returns -1 when the file cannot be read, and 0 when it
 * was read but may still fail the consistency and flag checks. The second half compares loads made
 * under a NetworkFileShare with a load made on its own. That comparison is repeated while a file
 * size limit makes the system refuse to copy weights into shared memory, and again across threads,
 * and each load must record the same fields and weights bit for bit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/Pages.h"
#include "recognition/Zemtar_structs.h"
#include "recognition/Zemtar_structs_divine_file.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/NetworkFile.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::NetworkFile;
using testing_support::NetworkFileBytes;
using testing_support::PatchInt32;
using testing_support::TempDir;
using namespace recognition_test;

// Load, IsConsistent, AnalyseFlags, AllocWork, stopping at the first failure.
bool MakeUsable(Lp_Divine& net, const std::string& path) { return Lp_Maker::LoadDivine(path, net); }

TEST(Divine, ClassifiesWithAHandCheckedNetwork) {
  TempDir dir;
  testing_support::WriteNetworkFile(dir / "net.Dlp", TwoPixelNetwork());
  Lp_Divine net;
  ASSERT_TRUE(MakeUsable(net, dir / "net.Dlp"));
  // The two-pixel image gives 2 inputs, and the fixture has 2 hidden units and 3 classes.
  EXPECT_EQ(net.InputCount, 2);
  EXPECT_EQ(net.HiddenCount, 2);
  EXPECT_EQ(net.OutputCount, 3);

  struct Case {
    std::initializer_list<int> pixels;
    std::int32_t index;
    char character;
    double confidence;
  };
  const Case cases[] = {
      // Normalised to (-1, +1): hidden 0 = s(2), class A = s(4 s(2) - 2), about 0.8210.
      {{0, 100}, 0, 'A', Logistic(4 * Logistic(2) - 2)},
      // Normalised to (+1, -1): hidden 1 = s(3), class B = s(4 s(3) - 2), about 0.8594.
      {{32640, 7}, 1, 'B', Logistic(4 * Logistic(3) - 2)},
      // A flat image normalises to zeros: every output is 0.5 and the lowest class wins.
      {{500, 500}, 0, 'A', 0.5},
  };
  // Each case checks the returned index, the character taken from the alphabet and the confidence.
  // ResultVec must hold one entry for each of the 3 classes.
  for (const Case& c : cases) {
    Word_Image image;
    SetImage(image, 2, 1, c.pixels);
    double confidence = -1;
    char character = '?';
    EXPECT_EQ(net.RecogChar(image, &confidence, &character), c.index);
    EXPECT_EQ(character, c.character);
    EXPECT_DOUBLE_EQ(confidence, c.confidence);
    EXPECT_EQ(net.ResultVec.Len, 3);
  }
  Word_Image image;
  SetImage(image, 2, 1, {0, 100});
  double confidence = 0;
  // Recog reports only the index and confidence, and this confidence matches the first case above.
  net.Recog(image, &confidence);
  EXPECT_NEAR(confidence, 0.8210, 1e-4);
  EXPECT_EQ(net.Recog(image), 0) << "the confidence pointer is optional";

  // A larger symbol is resized to the network's input first.
  Word_Image large;
  // The left half is 0 and the right half 100, the pattern of the first case, so the resized image
  // also gives class 0.
  SetImage(large, 4, 2, {0, 0, 100, 100, 0, 0, 100, 100});
  EXPECT_EQ(net.Recog(large), 0);
}

TEST(Divine, ReadsAFileTypedByteByByte) {
  // Name "GOLD", kind 2, 1 x 1 input, one class (byte 0xCE, Cyrillic O) not
  // flagged, one hidden unit: W1 = (1.0, bias 0.5), W2 = (2.0, bias -1.0).
  const unsigned char bytes[] = {
      'G',  'O',  'L',  'D',  0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,  // name
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,  //
      0x02, 0x00, 0x00, 0x00,                                                                       // kind
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                                               // width, height
      0x01, 0x00, 0x00, 0x00, 0xCE, 0x00,              // N, alphabet, flags
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // C1, R1
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,  // 1.0, 0.5
      0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,                                                  // C2, R2
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF,  // 2.0, -1.0
  };
  // 32 name bytes, 4 for the kind, 8 for the size, 4 for the count, 1 alphabet byte, 1 flag byte,
  // then 8 + 16 for the first matrix and 8 + 16 for the second: 98 in all.
  static_assert(sizeof bytes == 98);
  TempDir dir;
  testing_support::WriteFile(dir / "gold.Dlp", std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));

  Lp_Divine net;
  ASSERT_TRUE(MakeUsable(net, dir / "gold.Dlp"));
  EXPECT_STREQ(net.NetName, "GOLD");
  EXPECT_EQ(net.ScriptKind, 2);
  EXPECT_EQ(net.Width, 1);
  EXPECT_EQ(net.Height, 1);
  // With kind 2 the O index goes to the Cyrillic letter, and here that is the only class.
  EXPECT_EQ(net.IdxO, 0);
  // Each matrix has 1 column and 2 rows: row 0 is the weight and row 1 the bias.
  EXPECT_EQ(net.W1.Rows[0][0], 1.0);
  EXPECT_EQ(net.W1.Rows[1][0], 0.5);
  EXPECT_EQ(net.W2.Rows[0][0], 2.0);
  EXPECT_EQ(net.W2.Rows[1][0], -1.0);

  // With one input the pixel itself is the input: s(2 s(0 + 0.5) - 1).
  Word_Image image;
  SetImage(image, 1, 1, {0});
  double confidence = 0;
  char character = 0;
  EXPECT_EQ(net.RecogChar(image, &confidence, &character), 0);
  EXPECT_EQ(static_cast<unsigned char>(character), 0xCE);
  EXPECT_DOUBLE_EQ(confidence, Logistic(2 * Logistic(0.5) - 1));
}

TEST(Divine, FullSizeNetworkLoads) {
  TempDir dir;
  testing_support::WriteNetworkFile(dir / "Divine0DL.Dlp", testing_support::SampleNetwork(9, 15, 36, 40));
  // 120 header bytes (32 + 4 + 8 + 4 + 36 + 36), 8 counts plus 136 x 40 doubles (43520) for the
  // first matrix, and 8 counts plus 41 x 36 doubles (11808) for the second: 55464 in all.
  EXPECT_EQ(std::filesystem::file_size(dir / "Divine0DL.Dlp"), 55464u);
  Lp_Divine net;
  ASSERT_TRUE(MakeUsable(net, dir / "Divine0DL.Dlp"));
  EXPECT_EQ(net.InputCount, 135);
  EXPECT_EQ(net.HiddenCount, 40);
  EXPECT_EQ(net.OutputCount, 36);
  // The input and hidden vectors have one slot more than their counts, for the bias row of the
  // next matrix. The output vector has none.
  EXPECT_EQ(net.InVec.Len, 136);
  EXPECT_EQ(net.HidVec.Len, 41);
  EXPECT_EQ(net.OutVec.Len, 36);
  EXPECT_EQ(net.W1Aux.RowCount, 136);
  EXPECT_EQ(net.W2Aux.Cols, 36);
  EXPECT_EQ(net.W2Aux.Rows[40][35], 0.0);
  Word_Image symbol;
  SetImage(symbol, 3, 2, {0, 10, 20, 30, 40, 50});
  char character = 0;
  double confidence = -1;
  const std::int32_t index = net.RecogChar(symbol, &confidence, &character);
  EXPECT_GE(index, 0);
  // The reported character is always the alphabet entry at the returned index.
  EXPECT_EQ(character, net.Alphabet.Data[index]);
  EXPECT_GT(confidence, 0.0);
  EXPECT_LT(confidence, 1.0);
}

// A 3 x 2 network with 12 classes (the first ten flagged) and 4 hidden units:
// alphabet at 48, flags at 60, C1 at 72, R1 at 76, W1 from 80 to 304, C2 at
// 304, R2 at 308, W2 from 312 to 792.
std::string SmallNetworkBytes() { return NetworkFileBytes(testing_support::SampleNetwork(3, 2, 12, 4)); }

TEST(Divine, DamagedFiles) {
  using Damage = std::function<void(std::string&)>;
  // cut keeps only the first length bytes, and set overwrites the four bytes at offset with a
  // little-endian value.
  const auto cut = [](std::size_t length) { return Damage([length](std::string& b) { b.resize(length); }); };
  const auto set = [](std::size_t offset, std::int32_t value) {
    return Damage([offset, value](std::string& b) { PatchInt32(b, offset, value); });
  };
  const std::int32_t maxInt = std::numeric_limits<std::int32_t>::max();
  struct Case {
    const char* name;
    Damage damage;
    std::int32_t load;
    bool usable;
  };
  // The offsets follow the layout above: name 0, kind 32, width 36, height 40, class count 44.
  // Each cut stops inside the named field, for example cut(38) keeps two of the width's four
  // bytes. 65536 x 65536 inputs is 2^32, and 8 x 0x40000000 x 2 bytes is 2^34, so both overflow 32
  // bits. Clearing byte 60 unflags class 0, so nine classes stay flagged after an unflagged one.
  const Case cases[] = {
      {"intact", [](std::string&) {}, 0, true},
      {"trailing bytes are ignored", [](std::string& b) { b += std::string(17, '\x7f'); }, 0, true},
      {"empty file", cut(0), -1, false},
      {"cut in the name", cut(10), -1, false},
      {"cut in the kind", cut(34), -1, false},
      {"cut in the width", cut(38), -1, false},
      {"cut in the height", cut(42), -1, false},
      {"cut in the class count", cut(46), -1, false},
      {"cut in the alphabet", cut(52), -1, false},
      {"cut in the flags", cut(65), -1, false},
      {"cut in C1", cut(74), -1, false},
      {"cut in R1", cut(78), -1, false},
      {"cut in the first matrix", cut(200), -1, false},
      {"cut in C2", cut(306), -1, false},
      {"cut in R2", cut(310), -1, false},
      {"cut in the second matrix", cut(700), -1, false},
      {"one byte short", cut(791), -1, false},
      {"width 0", set(36, 0), -1, false},
      {"height negative", set(40, -1), -1, false},
      {"input count overflows", [set](std::string& b) { set(36, 65536)(b), set(40, 65536)(b); }, -1, false},
      {"class count 0", set(44, 0), -1, false},
      {"class count negative", set(44, -1), -1, false},
      {"class count beyond the file", set(44, maxInt), -1, false},
      {"C1 0", set(72, 0), -1, false},
      {"R1 negative", set(76, -7), -1, false},
      {"C2 negative", set(304, -1), -1, false},
      {"R2 0", set(308, 0), -1, false},
      {"8 C1 R1 overflows 32 bits", [set](std::string& b) { set(72, 0x40000000)(b), set(76, 2)(b); }, -1, false},
      {"C1 R1 overflow 64 bits", [set](std::string& b) { set(72, maxInt)(b), set(76, maxInt)(b); }, -1, false},
      {"first matrix beyond the file", set(72, 1000000), -1, false},
      {"second matrix beyond the file", set(308, 1000), -1, false},
      // The counts are read as they stand; the sizes then disagree.
      {"input size disagrees with R1", set(40, 3), 0, false},
      {"R2 disagrees with C1", [](std::string& b) { PatchInt32(b, 304, 6), PatchInt32(b, 308, 10); }, 0, false},
      {"flags of no accepted pattern", [](std::string& b) { b[60] = 0; }, 0, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = SmallNetworkBytes();
    c.damage(bytes);
    testing_support::WriteFile(dir / "net.Dlp", bytes);
    Lp_Divine net;
    // Load alone reports only whether the bytes could be read, so the last three cases load with 0
    // but are still not usable.
    EXPECT_EQ(net.Load(dir / "net.Dlp"), c.load);
    EXPECT_EQ(MakeUsable(net, dir / "net.Dlp"), c.usable);
    EXPECT_EQ(net.IsUsable(), c.usable);
    Word_Image symbol;
    SetImage(symbol, 3, 2, {1, 2, 3, 4, 5, 6});
    double confidence = -7;
    // A network that is not usable returns a negative index and leaves the confidence untouched.
    EXPECT_EQ(net.Recog(symbol, &confidence) >= 0, c.usable);
    if (!c.usable) {
      EXPECT_EQ(confidence, -7);
    }
  }
}

TEST(Divine, MissingFilesAndFolders) {
  TempDir dir;
  Lp_Divine net;
  // A missing file, a folder and an empty path all fail to open, and the defaults such as Width 9
  // stay.
  EXPECT_EQ(net.Load(dir / "absent.Dlp"), -1);
  EXPECT_EQ(net.Load(dir.path()), -1);
  EXPECT_EQ(net.Width, 9) << "a file that cannot be opened changes nothing";
  EXPECT_EQ(net.Load(""), -1);
}

// Reloading from a file cut inside the second matrix fails after the header was read. The name and
// alphabet now come from the damaged file, while InputCount keeps the good load's 2.
TEST(Divine, FailedReloadLeavesTheNetworkNotUsable) {
  TempDir dir;
  testing_support::WriteNetworkFile(dir / "good.Dlp", TwoPixelNetwork());
  std::string damaged = SmallNetworkBytes();
  damaged.resize(700);  // inside the second matrix
  testing_support::WriteFile(dir / "damaged.Dlp", damaged);

  Lp_Divine net;
  ASSERT_TRUE(MakeUsable(net, dir / "good.Dlp"));
  EXPECT_EQ(net.Load(dir / "damaged.Dlp"), -1);
  EXPECT_FALSE(net.IsUsable());
  EXPECT_EQ(std::string(net.NetName), "sample 3x2") << "the header was replaced";
  EXPECT_EQ(net.Alphabet.Len, 12);
  EXPECT_EQ(net.InputCount, 2) << "the counts keep the last successful load";
  Word_Image image;
  SetImage(image, 2, 1, {0, 100});
  double confidence = -3;
  char character = 'x';
  // A failed recognition sets the character to 0 but does not write the confidence.
  EXPECT_EQ(net.RecogChar(image, &confidence, &character), -1);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(confidence, -3);
  // Steps called out of order cannot make it usable.
  net.AllocWork();
  EXPECT_FALSE(net.IsUsable());
  EXPECT_TRUE(MakeUsable(net, dir / "good.Dlp"));
}

TEST(Divine, NeverLoadedNetworkAnswersNothing) {
  Lp_Divine net;
  EXPECT_EQ(net.InputCount, 1);
  EXPECT_EQ(net.HiddenCount, 1);
  EXPECT_EQ(net.OutputCount, 2);
  EXPECT_EQ(net.Width, 9);
  EXPECT_EQ(net.Height, 15);
  EXPECT_EQ(net.Temperature, 1.0);
  EXPECT_EQ(net.FirstFlagged, -1);
  Word_Image image;
  // The pixel list is empty, so Zero gives the 9 x 15 image defined contents.
  SetImage(image, 9, 15, {});
  image.Zero();
  double confidence = 42;
  char character = 'x';
  EXPECT_EQ(net.RecogChar(image, &confidence, &character), -1);
  EXPECT_EQ(character, 0);
  EXPECT_EQ(confidence, 42);
  net.AllocWork();
  // AllocWork alone does not make a never-loaded network answer.
  EXPECT_EQ(net.Recog(image, &confidence), -1);
}

TEST(Divine, FlagPatterns) {
  struct Case {
    const char* name;
    std::function<bool(int)> flagged;  // by class index, of 36
    bool accepted;
    std::int32_t firstFlagged, lastFlagged, firstUnflagged, lastUnflagged;
  };
  // Of these patterns, AnalyseFlags accepts none flagged, all flagged, or exactly the first ten.
  // It rejects a clear first class, eleven flagged, or ten with a gap. The four bounds are
  // recorded whether the pattern is accepted or not.
  const Case cases[] = {
      {"none flagged", [](int) { return false; }, true, -1, -1, 0, 35},
      {"all flagged", [](int) { return true; }, true, 0, 35, -1, -1},
      {"first ten flagged", [](int i) { return i < 10; }, true, 0, 9, 10, 35},
      {"first clear, rest flagged", [](int i) { return i > 0; }, false, 1, 35, 0, 0},
      {"first eleven flagged", [](int i) { return i < 11; }, false, 0, 10, 11, 35},
      {"ten flagged with a gap", [](int i) { return i < 9 || i == 12; }, false, 0, 12, 9, 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lp_Divine net;
    net.ClassFlags.Alloc(36);
    for (int i = 0; i < 36; ++i) net.ClassFlags.Data[i] = c.flagged(i) ? 1 : 0;
    EXPECT_EQ(net.AnalyseFlags(), c.accepted);
    EXPECT_EQ(net.FirstFlagged, c.firstFlagged);
    EXPECT_EQ(net.LastFlagged, c.lastFlagged);
    EXPECT_EQ(net.FirstUnflagged, c.firstUnflagged);
    EXPECT_EQ(net.LastUnflagged, c.lastUnflagged);
  }
  Lp_Divine empty;
  // With no flags allocated the analysis fails.
  EXPECT_FALSE(empty.AnalyseFlags());
}

TEST(Divine, ConfusableIndicesFollowTheScript) {
  // "0..9", then Latin O at 11, Cyrillic O (0xCE) at 12, Latin B at 13, Cyrillic Ve (0xC2) at 14, "8" is at 8.
  std::string alphabet = "0123456789XO";
  alphabet += '\xCE';
  alphabet += 'B';
  alphabet += '\xC2';
  struct Case {
    std::int32_t kind, idxO, idxB;
  };
  // Kind 1 picks the Latin O and B (11, 13), kind 2 the Cyrillic ones (12, 14), and kind 0 keeps
  // the values set just before.
  for (const Case c : {Case{1, 11, 13}, Case{2, 12, 14}, Case{0, -5, -6}}) {
    SCOPED_TRACE(c.kind);
    Lp_Divine net;
    net.Alphabet.Alloc(static_cast<std::int32_t>(alphabet.size()));
    std::copy(alphabet.begin(), alphabet.end(), net.Alphabet.Data.get());
    net.ClassFlags.Alloc(net.Alphabet.Len);
    net.ScriptKind = c.kind;
    net.IdxO = -5;  // another kind keeps the earlier values
    net.IdxB = -6;
    net.AnalyseFlags();
    EXPECT_EQ(net.IdxZero, 0);
    EXPECT_EQ(net.IdxEight, 8);
    EXPECT_EQ(net.IdxO, c.idxO);
    EXPECT_EQ(net.IdxB, c.idxB);
    // GetChar returns 0 for an index outside the alphabet, and IndexOf returns -1 for a character
    // that is absent.
    EXPECT_EQ(net.GetChar(-1), 0);
    EXPECT_EQ(net.GetChar(net.Alphabet.Len), 0);
    EXPECT_EQ(static_cast<unsigned char>(net.GetChar(12)), 0xCE);
    EXPECT_EQ(net.IndexOf('Q'), -1);
  }
}

TEST(Divine, LayerArithmetic) {
  Lp_Divine net;
  Double_Matrix m;
  // Row-ordered cells {1,2},{3,4},{5,6}. MulTransposed gives out[c] = sum over r of m[r][c] *
  // v[r], so out[0] = 1 + 30 + 500 and out[1] = 2 + 40 + 600.
  m.Alloc(2, 3);  // 2 columns, 3 rows
  const double cells[] = {1, 2, 3, 4, 5, 6};
  std::copy(std::begin(cells), std::end(cells), m.Block());
  Double_Vect v;
  v.Alloc(3);
  v.Data[0] = 1, v.Data[1] = 10, v.Data[2] = 100;
  Double_Vect out;
  out.Alloc(4);
  out.Data[2] = out.Data[3] = 77;
  ASSERT_TRUE(Lp_Divine::MulTransposed(m, v, out));
  EXPECT_EQ(out.Len, 4) << "a longer output keeps its length";
  EXPECT_EQ(out.Data[0], 1 + 30 + 500);
  EXPECT_EQ(out.Data[1], 2 + 40 + 600);
  EXPECT_EQ(out.Data[2], 77);

  Double_Vect wrong;
  wrong.Alloc(2);
  // v must have one entry for each matrix row: a length of 2 against 3 rows is refused, and so is
  // an empty matrix.
  EXPECT_FALSE(Lp_Divine::MulTransposed(m, wrong, out));
  EXPECT_FALSE(Lp_Divine::MulTransposed(Double_Matrix(), v, out));

  Double_Vect s;
  s.Alloc(4);
  s.Data[0] = 0, s.Data[1] = -2000, s.Data[2] = 2000, s.Data[3] = 2;
  // The input is divided by the temperature: 2 / 2 gives s(1), and plus or minus 2000 gives plus
  // or minus 1000, where the exponential leaves exactly 0 or 1.
  net.Temperature = 2.0;
  ASSERT_TRUE(net.Sigmoid(s));
  EXPECT_EQ(s.Data[0], 0.5);
  EXPECT_EQ(s.Data[1], 0.0) << "the exponential overflows";
  EXPECT_EQ(s.Data[2], 1.0) << "the exponential underflows";
  EXPECT_DOUBLE_EQ(s.Data[3], Logistic(1.0));
  Double_Vect empty;
  EXPECT_FALSE(net.Sigmoid(empty));
}

}  // namespace

namespace {

// Everything a load sets, and whether the network then becomes usable.
struct Loaded {
  // Load's return value, as Lp_Divine::Load reports it.
  std::int32_t load = 0;
  bool usable = false;
  std::string name, alphabet, flags;
  std::int32_t kind = 0, width = 0, height = 0, inputs = 0, hidden = 0, outputs = 0;
  std::int32_t w1Cols = 0, w1Rows = 0, w2Cols = 0, w2Rows = 0;
  std::vector<double> w1, w2;

  // Equality compares every field, including each weight as a double, so a shared load must match
  // a lone one exactly.
  bool operator==(const Loaded&) const = default;
};

// The whole block in row order, or nothing for an invalid matrix.
std::vector<double> Cells(const Double_Matrix& m) {
  if (!m.IsValid()) return {};
  return {m.Block(), m.Block() + static_cast<std::size_t>(m.Cols) * m.RowCount};
}

// Loads `path` into `net`, which may hold an earlier load, and records it.
Loaded LoadAndRecord(Lp_Divine& net, const std::string& path) {
  Loaded r;
  r.load = net.Load(path);
  // The whole name array is copied, including the bytes after the terminator, so those must match
  // too.
  r.name.assign(net.NetName, sizeof net.NetName);
  // A null buffer is recorded as an empty string.
  r.alphabet.assign(net.Alphabet.Data.get(), net.Alphabet.Data ? net.Alphabet.Len : 0);
  r.flags.assign(net.ClassFlags.Data.get(), net.ClassFlags.Data ? net.ClassFlags.Len : 0);
  r.kind = net.ScriptKind, r.width = net.Width, r.height = net.Height;
  r.inputs = net.InputCount, r.hidden = net.HiddenCount, r.outputs = net.OutputCount;
  r.w1Cols = net.W1.Cols, r.w1Rows = net.W1.RowCount, r.w2Cols = net.W2.Cols, r.w2Rows = net.W2.RowCount;
  r.w1 = Cells(net.W1), r.w2 = Cells(net.W2);
  // AnalyseFlags runs only when the load succeeded and the network is consistent. AllocWork is
  // left out, since it does not affect these fields.
  r.usable = r.load == 0 && net.IsConsistent() && net.AnalyseFlags();
  return r;
}

// While the object lives, no file of this process may grow past `bytes`, root's
// included: the memory files that hold shared weights are then refused.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that writing past the limit fails the write instead of ending the
  // process. Only the soft limit is lowered, and the earlier handler and limit are saved so they
  // can be put back.
  explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    // The limit and then the signal handler are put back in reverse order of setting.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*handler_)(int);
};

// Two matrices as a network file stores them: column and row counts, then the
// doubles row by row, little-endian.
std::string TwoMatrices() {
  // The 3 x 2 matrix takes 8 + 48 bytes and holds 1 to 6. The 2 x 1 matrix takes 8 + 16 and holds
  // 7 and 8, for 80 bytes in all.
  std::string bytes;
  const auto put = [&bytes](const void* data, std::size_t size) { bytes.append(static_cast<const char*>(data), size); };
  for (const auto& [cols, rows, first] : {std::tuple{3, 2, 1.0}, std::tuple{2, 1, 7.0}}) {
    const std::int32_t counts[2] = {cols, rows};
    put(counts, sizeof counts);
    for (int i = 0; i < cols * rows; ++i) {
      const double cell = first + i;
      put(&cell, sizeof cell);
    }
  }
  return bytes;
}

TEST(NetworkFileReader, SharedMatricesHoldTheFilesDoublesWhetherOrNotTheSystemCopiesThem) {
  TempDir dir;
  testing_support::WriteFile(dir / "whole", TwoMatrices());
  // The first matrix ends at 56 and the second's counts at 64, so 70 stops 6 bytes into its first
  // double.
  testing_support::WriteFile(dir / "cut", TwoMatrices().substr(0, 70));  // in the second matrix's doubles
  for (const bool copyRefused : {false, true}) {
    SCOPED_TRACE(copyRefused ? "the system refuses to copy" : "the system copies");
    std::optional<FileSizeLimit> limit;
    if (copyRefused) limit.emplace(8);  // one double, then the copy fails half way
    NetworkFileReader whole(dir / "whole");
    Double_Matrix a, b;
    std::unique_ptr<platform::SharedBytes> sharedA, sharedB;
    ASSERT_TRUE(whole.ReadSharedMatrix(a, sharedA));
    ASSERT_TRUE(whole.ReadSharedMatrix(b, sharedB));
    EXPECT_EQ(Cells(a), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Cells(b), (std::vector<double>{7, 8}));
    EXPECT_EQ(a.Cols, 3);
    EXPECT_EQ(b.RowCount, 1);
    // When the copy is refused no SharedBytes is kept, yet the matrix still holds the file's
    // doubles.
    EXPECT_EQ(sharedA != nullptr, !copyRefused);
    // After both matrices no byte of the file remains.
    EXPECT_FALSE(whole.HasBytes(1));

    NetworkFileReader cut(dir / "cut");
    ASSERT_TRUE(cut.ReadSharedMatrix(a, sharedA));
    // A matrix cut short fails and leaves no shared bytes, even though the earlier pass had set
    // them.
    EXPECT_FALSE(cut.ReadSharedMatrix(b, sharedB));
    EXPECT_EQ(sharedB, nullptr);
  }
}

// Each damage is loaded with and without an earlier load in the same object, and with and without
// the copy refused. Two loads under one share must each record what a lone load records.
TEST(NetworkFileShare, EveryLoadUnderAShareGetsWhatALoadOfItsOwnGets) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"intact", [](std::string&) {}},
      {"trailing bytes", [](std::string& b) { b += std::string(17, '\x7f'); }},
      {"cut in the flags", [](std::string& b) { b.resize(65); }},
      {"cut in the second matrix", [](std::string& b) { b.resize(700); }},
      {"class count beyond the file", [](std::string& b) { PatchInt32(b, 44, 1 << 30); }},
      {"input size disagrees with R1", [](std::string& b) { PatchInt32(b, 40, 3); }},
      {"flags of no accepted pattern", [](std::string& b) { b[60] = 0; }},
  };
  TempDir dir;
  testing_support::WriteNetworkFile(dir / "earlier.Dlp", TwoPixelNetwork());
  for (const Case& c : cases) {
    for (const bool earlierLoad : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (earlierLoad ? ", over an earlier load" : ""));
      std::string bytes = SmallNetworkBytes();
      c.damage(bytes);
      testing_support::WriteFile(dir / "net.Dlp", bytes);
      const auto load = [&](Lp_Divine& net) {
        if (earlierLoad) {
          EXPECT_TRUE(MakeUsable(net, dir / "earlier.Dlp"));
        }
        return LoadAndRecord(net, dir / "net.Dlp");
      };
      Lp_Divine alone;
      const Loaded expected = load(alone);
      for (const bool copyRefused : {false, true}) {
        SCOPED_TRACE(copyRefused ? "the system refuses to copy the weights" : "the system copies the weights");
        std::optional<FileSizeLimit> limit;
        if (copyRefused) limit.emplace(8);  // one double, then the copy fails half way
        // The share lives only for this pass, so the second load can take what the first one read.
        const NetworkFileShare share;
        Lp_Divine first, second;
        EXPECT_EQ(load(first), expected);
        EXPECT_EQ(load(second), expected);
      }
    }
  }
  Lp_Divine missing;
  const NetworkFileShare share;
  // A missing file under a share still fails and changes nothing.
  EXPECT_EQ(missing.Load(dir / "absent.Dlp"), -1);
  EXPECT_EQ(missing.Width, 9);
}

TEST(NetworkFileShare, TheFileIsReadOnceAndEachNetworkKeepsItsOwnWeights) {
  TempDir dir;
  testing_support::WriteNetworkFile(dir / "net.Dlp", TwoPixelNetwork());
  Lp_Divine a, b, later;
  {
    const NetworkFileShare share;
    ASSERT_TRUE(MakeUsable(a, dir / "net.Dlp"));
    // The file is rewritten after the first read, yet b must get what a got, because the share
    // serves what it read first.
    testing_support::WriteFile(dir / "net.Dlp", SmallNetworkBytes());  // changed after the first read
    ASSERT_TRUE(MakeUsable(b, dir / "net.Dlp"));
    EXPECT_EQ(std::string(b.NetName), std::string(a.NetName)) << "what the first load read";
    const double original = a.W1.Rows[0][0];
    a.W1.Rows[0][0] = original + 1;
    // Writes to one network's weights must not reach the other's.
    EXPECT_EQ(b.W1.Rows[0][0], original);
    b.W2.Rows[1][1] = -5;
    EXPECT_NE(a.W2.Rows[1][1], -5);
  }
  // Both networks stay usable and keep working after the share is gone.
  EXPECT_TRUE(a.IsUsable() && b.IsUsable()) << "the weights outlive the share";
  Word_Image image;
  SetImage(image, 2, 1, {0, 100});
  EXPECT_EQ(b.Recog(image), 0);
  ASSERT_TRUE(MakeUsable(later, dir / "net.Dlp"));
  // With no share the new file contents are read.
  EXPECT_EQ(std::string(later.NetName), "sample 3x2") << "without a share the file is read again";
}

TEST(NetworkFileShare, LoadsOnSeveralThreadsGetTheSameNetwork) {
  TempDir dir;
  testing_support::WriteFile(dir / "net.Dlp", SmallNetworkBytes());
  Lp_Divine alone;
  const Loaded expected = LoadAndRecord(alone, dir / "net.Dlp");
  // Each thread writes only its own slot in nets and got, so the threads need no lock, and join
  // completes all of them before the share ends.
  std::vector<Lp_Divine> nets(16);
  std::vector<Loaded> got(nets.size());
  {
    const NetworkFileShare share;
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < nets.size(); ++i)
      threads.emplace_back([&, i] { got[i] = LoadAndRecord(nets[i], dir / "net.Dlp"); });
    for (auto& t : threads) t.join();
  }
  for (const Loaded& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
