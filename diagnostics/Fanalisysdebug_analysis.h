#pragma once

#include <functional>
#include <vector>

#include "platform/Cp1251.h"
#include "recognition/Zemtar_structs_chan.h"

// The number analysis of a channel, replayed over typed recognition results
// ("A123BC77 0": the number, a blank, the plate type digit).
//
// Line by line it decides whether a result belongs to the same vehicle as the
// one before; while it does, it collects the vehicle's readings (variants)
// with their counts in the channel's variant table of analysis group 0, lets
// them vote position by position, corrects positions 7 to 9 of the voted text
// and hands a changed result to the channel's recognised-number record.
namespace number_analysis {

// A row for the list of analysed numbers: the cells from column 0 on (an
// input row has four, the others three and leave column 3 as it is).
using RowSink = std::function<void(const std::vector<AnsiString>& cells)>;

// Replays `lines` in order through group 0 of `chan`. The group's variant
// count and previous number start afresh; its last handed-over result is
// kept from earlier runs. A line that cannot be analysed (no type digit, a
// text too short for a compared position) ends where it failed; the rows it
// wrote and the table changes it made stay.
void Replay(TRecogChan& chan, const std::vector<AnsiString>& lines, const RowSink& sink);

// The corrections of positions 7 to 9 (from 1) of a voted text of at least
// nine characters.
void CorrectTail(AnsiString& voted);

}  // namespace number_analysis
