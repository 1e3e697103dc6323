/*
 * Builds each statistics tick without touching the window. For each shown channel it produces grid
 * cells that carry a blinking marker, plus a status text. It then clears every per-second counter
 * and total, so each tick reports one interval. The marker's dot follows row parity against the
 * blink flag, so it moves between rows from tick to tick.
 */
#include "diagnostics/Fdebug_stats.h"

#include <numeric>
#include <string>

#include "foundation/Fsettings.h"

namespace debug_stats {
namespace {

// These must match the statistics grid's layout in the debug window: sum column, extra column and
// recognitions row.
constexpr int kSumColumn = 5;
constexpr int kExtraColumn = 6;
constexpr int kRecognisedRow = 10;

void Write(Tick& tick, int col, int row, long long value, bool blink) {
  tick.cells.push_back({col, row, std::to_string(value) + Marker(col, row, blink)});
}

void WriteChannel(Tick& tick, const TRecogChan& chan, int col, bool blink) {
  Write(tick, col, 1, chan.FramesPerSec, blink);
  for (int i = 0; i < 4; ++i) Write(tick, col, 2 + i, chan.DecodedPerSec[i], blink);
  for (int i = 0; i < 4; ++i) Write(tick, col, 6 + i, chan.AttemptsPerSec[i], blink);
  Write(tick, col, kRecognisedRow, chan.RecognisedPerSec, blink);
  // The totals are not per channel, so they are written again with the same values for each shown
  // channel.
  Write(tick, kSumColumn, 1, PerfTotals[0], blink);
  Write(tick, kSumColumn, 2, PerfTotals[1], blink);
  Write(tick, kSumColumn, 6, PerfTotals[2], blink);
  Write(tick, kSumColumn, kRecognisedRow, PerfTotals[3], blink);
  Write(tick, kExtraColumn, 6, PerfTotals[4], blink);
}

void ZeroCounters(TRecogChan& chan) {
  chan.FramesPerSec = 0;
  // Only the first DecodeThreadCount decode counters are cleared.
  for (int i = 0; i < TRecogChan::DecodeThreadCount; ++i) chan.DecodedPerSec[i] = 0;
  for (auto& attempts : chan.AttemptsPerSec) attempts = 0;
  chan.RecognisedPerSec = 0;
}

}  // namespace

AnsiString Marker(int col, int row, bool blink) {
  if (col == kExtraColumn) return "";
  // With blink true, row 2 gets a dot and row 1 none; with blink false it is the other way round.
  bool dot = (row % 2 == 0) == blink;
  if (col == kSumColumn && row == kRecognisedRow) dot = !dot;
  return dot ? "." : "";
}

AnsiString ChannelStatusText(const TRecogChan& chan, bool blink, bool settingsShown) {
  const AnsiString frames = Cp("Получено кадров: ") + std::to_string(chan.FramesPerSec);
  // In the bracketed texts a dot takes the place of the first blank.
  const AnsiString gap = blink ? "   " : ".  ";
  auto bracketed = [&](const char* reason) { return frames + gap + Cp(reason); };
  if (chan.RecogSuspended && settingsShown) return bracketed("[ОТКРЫТЫ НАСТРОЙКИ]");
  if (chan.RecogSuspended && RecogDisabled) return bracketed("[ОТКЛЮЧЕНО РАСПОЗНАВАНИЕ]");
  if (chan.RecogSuspended) return bracketed("[ОБЗОРНАЯ КАМЕРА]");
  if (ClientModeA || ClientModeB) return bracketed("[РЕЖИМ КЛИЕНТА]");
  // The attempts of all recognition threads are added up into one number.
  const long long attempts = std::accumulate(std::begin(chan.AttemptsPerSec), std::end(chan.AttemptsPerSec), 0LL);
  const AnsiString tail = Cp("Попыток распознавания: ") + std::to_string(attempts);
  // Both forms pad the text by the same amount, so its length does not change between ticks.
  return blink ? frames + "   " + tail + "." : frames + ".  " + tail + "  ";
}

Tick StatisticsStep(bool& blinkFlag, bool visible) {
  blinkFlag = !blinkFlag;
  // The settings window belongs to the recognition product; this program
  // never creates it.
  const bool settingsShown = fmSettings != nullptr;
  Tick tick;
  for (int c = 0; c < ChannelCount; ++c) {
    const TRecogChan& chan = RecogChan[c];
    // Skipped channels keep an empty status, and the window leaves their labels alone.
    if (!((ChannelsStarted && chan.Active) || chan.StatsEnabled)) continue;
    if (visible) WriteChannel(tick, chan, c + 1, blinkFlag);
    tick.status[static_cast<std::size_t>(c)] = ChannelStatusText(chan, blinkFlag, settingsShown);
  }
  // All channels are zeroed, shown or not, so a hidden channel does not build up counts.
  for (int c = 0; c < ChannelCount; ++c) ZeroCounters(RecogChan[c]);
  for (auto& total : PerfTotals) total = 0;
  return tick;
}

}  // namespace debug_stats
