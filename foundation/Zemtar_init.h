#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Cp1251.h"
#include "recognition/Zemtar_structs_chan.h"

// The lock of the log writer. It lives for the whole run, so that a log call
// can never meet a lock that does not exist yet or any more.
std::mutex& LogCS();

// The names of the plate types (slots 0 to 15; the others empty texts), their
// 16-bit codes, and the weekday abbreviations from Sunday.
extern AnsiString TypeStr[32];
extern const std::int16_t TypeStrNum[32];
extern AnsiString Days[7];

// Option flags set by the debug window's check boxes.
extern bool OutNums, AnalisysDebugInfo, CompareResultNum, ImagesRec, SaveToBMP, InvDirection, RecogZoneContinueLines;

// Status shown by the debug window's statistics timer; PerfTotals holds the
// per-second totals over all channels: frames received, frames decoded,
// recognition attempts, successful recognitions, and the "E" column.
extern bool ChannelsStarted, RecogDisabled, ClientModeA, ClientModeB;
extern std::int32_t PerfTotals[5];

constexpr int ChannelCount = 4;

// The recognition channel records, built by the unit's start-up and destroyed
// by its exit; an element may only be used between the two.
class TRecogChanArray {
 public:
  TRecogChan& operator[](int channel) { return *channels_.at(static_cast<std::size_t>(channel)); }
  bool Built() const { return channels_[0] != nullptr; }
  void Build();    // 0 to 3, in order
  void Destroy();  // 3 down to 0

 private:
  std::array<std::unique_ptr<TRecogChan>, ChannelCount> channels_;
};
extern TRecogChanArray RecogChan;

// The unit's start-up (the tables, then the channel records) and exit (the
// channel records, then the tables).
void ZemtarInitStartup();
void ZemtarInitShutdown();
