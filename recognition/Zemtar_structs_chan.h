#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Cp1251.h"
#include "platform/Event.h"
#include "platform/StringList.h"
#include "recognition/Zemtar_structs_maker.h"
#include "recognition/Zemtar_structs_search.h"

// An integer that only ever holds a value in Low..High: a write outside the
// range is refused and keeps the value it had. Used for the members that
// index the channel's fixed arrays.
template <std::int32_t Low, std::int32_t High, typename Rep = std::int32_t>
class BoundedInt {
 public:
  constexpr BoundedInt() : value_(Low) {}
  BoundedInt& operator=(std::int32_t value) {
    if (value >= Low && value <= High) value_ = static_cast<Rep>(value);
    return *this;
  }
  BoundedInt& operator++() { return *this = value_ + 1; }
  constexpr operator std::int32_t() const { return value_; }

 private:
  Rep value_;
};

struct TRect32 {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// One variant of a number within an analysis group.
struct TNumAnalysis {
  AnsiString Number;
  std::int32_t Unused = 0;
  std::int32_t Count = 0;
  std::int32_t Votes[9] = {};
};

// A recognised number.
struct tagTRecogNum {
  double Reserved = 0;
  double Value = 0;
  AnsiString Number;
  TRect32 Rects[2];
  unsigned char Tail[20] = {};
};

// Frees a block that calloc gave.
struct CallocFree {
  void operator()(unsigned char* block) const { std::free(block); }
};
// A zeroed block from calloc: the allocator serves a large one from fresh
// pages, which the system zeroes when they are first touched, so a buffer
// that is never used costs no time at start.
using ZeroedBuffer = std::unique_ptr<unsigned char[], CallocFree>;
ZeroedBuffer MakeZeroedBuffer(std::size_t size);

// The last caught number with the channel's capture buffer.
struct tagTCaughtNumInfo {
  static constexpr std::size_t kBufferSize = 1048576;

  bool Flags[4] = {false, false, false, true};
  AnsiString Text1, Text2;
  std::int32_t Index = -1;
  double Stamp = 0;
  AnsiString Texts[3];
  ZeroedBuffer Buffer;
  std::int32_t Counts[3] = {};
  bool Flag = false;
  std::int32_t Values[4] = {};
  std::unique_ptr<unsigned char[]> ExtraBuffer;
  std::int32_t ExtraLen = 0;
  std::unique_ptr<Word_Image> Bitmap;  // the picture of the caught number
  AnsiString Text3;
  double DateTime = 0;
};

struct TChanEntry {
  std::int32_t Slots[10] = {};
  bool Flag = false;
};

// Settings and state of the recognition pipeline, kept with the product's
// defaults; nothing in this program reads them.
struct TChanBlock1 {
  unsigned char Area1[24] = {};
  std::int32_t Int1 = 0;
  std::int32_t Int2 = 65535;
  unsigned char Area2[64] = {};
  bool Flag1 = false;
  std::int32_t Int3 = 2, Int4 = 0, Int5 = 2;
  bool Flags2[5] = {};
  double Real1 = 1.1, Real2 = 1.1, Real3 = 1.0;
  unsigned char Area3[8] = {};
  double Real4 = 1.0;
  unsigned char Area4[16] = {};
  double Zero1 = 0;
  std::int32_t Ints6[3] = {};
  bool Flag3 = false;
  std::int32_t Ints7[2] = {};
  bool MakerFlags[4] = {};  // per recogniser
};

struct TChanBlock2 {
  AnsiString Text1;
  double Zeros1[5] = {};  // entries 1 to 4 per recogniser
  double Zeros2[4] = {};
  bool Flag1 = false;
  std::int32_t Int1 = 0;
  bool Flags2[2] = {};
  double Zero3 = 0;
  std::int32_t Ints2[2] = {};
  bool MakerFlags[4] = {};  // per recogniser
  unsigned char Area[24576] = {};
  double Zero4 = 0;
  AnsiString Text2;
  bool Flags5[5] = {};  // entries 1 to 4 per recogniser
  bool Flags6[2] = {};
  double Zero5 = 0;
  std::int32_t Int3 = 0;
};

struct TChanBlock3 {
  unsigned char Area1[8] = {};
  std::int32_t Int1 = -1, Int2 = 4000, Int3 = 3000;
  unsigned char Area2[12] = {};
  double Zero1 = 0;
  std::int32_t Ints4[2] = {};
  unsigned char Area3[12] = {};
  std::int32_t Int5 = 0;
  unsigned char Area4[32] = {};
  std::int32_t Ints6[4] = {};
};

struct TChanBlock4 {
  double Zero1 = 0;
  std::int32_t Int1 = 0;
  unsigned char Area1[288] = {}, Area2[304] = {}, Area3[280] = {};
  std::int32_t Ints2[2] = {};
  bool Flags1[2] = {};
  std::int32_t Int3 = 0;
  TRect32 Rect1;
  TRect32 Rect2{10, 10, 80, 50};
  unsigned char Area4[16] = {};
  bool Flags2[7] = {};
  unsigned char Area5[64] = {};
};

struct TChanBlock5 {
  bool Flags1[4] = {};
  bool Flag2 = true;
  bool Flag3 = false;
  double Created = 0;  // the moment of construction
  double DateTime2 = 0;
  unsigned char Area1[8] = {};
  double DateTime3 = 0;
  std::int32_t Ints[2] = {};
  unsigned char Area2[24] = {};
};

struct TChanBlock6 {
  AnsiString Texts[3][3];
  double DateTime = 0;
  AnsiString Text;
  TRect32 Rect;
  std::int32_t Ints[3] = {};
  unsigned char Area[24] = {};
  AnsiString Texts2[3];
};

struct TChanBlock7 {
  unsigned char Area[296] = {};
  AnsiString Text;
  bool Flag = true;
};

struct TChanBlock8 {
  unsigned char Area1[12] = {};
  bool Flags1[7] = {};
  bool Flag2 = true;
  double SecondBefore = 0;  // one second before the moment of construction
  std::int32_t Int = 0;
  unsigned char Area2[12] = {};
  double Zero = 0;
};

// The record of one recognition channel: its four recognisers set up from the
// program folder's network files, the events and locks of its threads, the
// per-second statistics, the number analysis and the last caught number.
class TRecogChan {
 public:
  static constexpr int RecogThreadCount = 4;
  static constexpr int DecodeThreadCount = 1;
  static constexpr int AnalysisGroups = 3;
  static constexpr int VariantSlots = 256;
  static constexpr int RecogNumSlots = 3;

  TRecogChan();
  TRecogChan(const TRecogChan&) = delete;
  TRecogChan& operator=(const TRecogChan&) = delete;
  ~TRecogChan();

  bool Active = false;
  bool MoreFlags[3] = {};
  unsigned char Area1[32] = {};
  bool RecogSuspended = false;
  bool StatsEnabled = false;
  bool Flag1 = false;
  std::int32_t Int1 = 0;
  std::int64_t Value1 = 0;
  Lp_Maker Makers[RecogThreadCount];
  Lp_PlateVect PlateVects[RecogThreadCount];
  TChanBlock1 Block1;
  std::map<AnsiString, AnsiString> RegionMap;
  bool MapFlags[3] = {false, true, false};
  Lp_Velocity Velocities[RecogThreadCount];
  TChanBlock2 Block2;
  std::unique_ptr<platform::AutoResetEvent> Events[3];
  std::unique_ptr<platform::AutoResetEvent> DecodeEvents[DecodeThreadCount];
  std::unique_ptr<platform::AutoResetEvent> RecogEvents[RecogThreadCount];
  std::unique_ptr<std::mutex> Locks[5];
  TChanBlock3 Block3;
  TChanEntry Entries[12];
  TChanBlock4 Block4;
  std::uint8_t FramesPerSec = 0;
  std::uint8_t DecodedPerSec[4] = {};
  std::int32_t AttemptsPerSec[RecogThreadCount] = {};
  std::int32_t RecognisedPerSec = 0;
  std::int32_t Int2 = 0;
  bool Flag2 = false;
  bool StoreOutput = true;
  TChanBlock5 Block5;
  TNumAnalysis NumAnalysis[AnalysisGroups][VariantSlots];
  // Used entries of each group's table: never more than the table holds.
  BoundedInt<0, VariantSlots> VariantCount[AnalysisGroups];
  AnsiString Texts[4];
  AnsiString LastNumber[AnalysisGroups];
  bool Flags3[2] = {};
  std::int32_t Int3 = 2;
  unsigned char Area2[20] = {};
  AnsiString LastOutput[AnalysisGroups];
  TChanBlock6 Block6;
  tagTRecogNum RecogNums[RecogNumSlots];
  // Which RecogNums entry receives an analysis result: always 0 .. 2.
  BoundedInt<0, RecogNumSlots - 1, std::int8_t> RecogNumIndex;
  tagTCaughtNumInfo CaughtNum;
  TChanBlock7 Block7;
  std::unique_ptr<platform::TStringList> Lists[4];
  TChanBlock8 Block8;
};
