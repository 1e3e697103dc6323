#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Cp1251.h"

// The test-data filler's sample store: the sample images found in a folder,
// kept from one fill to the next for the whole run.

constexpr int FillSlotCount = 100;
constexpr int FillSlotSize = 100000;  // the largest sample file taken, in bytes

struct TFillSampleStore {
  unsigned char FillImages[FillSlotCount][FillSlotSize];  // a sample file's bytes
  std::int32_t FillSizes[FillSlotCount];                  // its size in bytes
  AnsiString FillNames[FillSlotCount];                    // its number: the first 8 characters of its name
};

// Built by the unit's start-up, freed by its exit; null outside that span.
extern std::unique_ptr<TFillSampleStore> FillSamples;
void FdbFillerStartup();
void FdbFillerShutdown();

namespace db_filler {

struct SampleScan {
  bool folderOpened = false;   // false: the folder could not be made current or listed
  std::string folderError;     // why not
  bool listingFailed = false;  // the listing broke off before its end
  int found = 0;               // slots 0 .. found - 1 hold this scan's samples
};

// Makes `folder` the current directory and fills the store's slots from 0
// with the regular files of it whose names end in ".jpg" (any case), in name
// order, at most FillSlotCount of them. A link, a device, a pipe, a folder,
// a file larger than FillSlotSize or one that cannot be read is skipped with
// a log line. Slots after the last one found keep what they held.
SampleScan ScanSamples(const AnsiString& folder, TFillSampleStore& store);

// The number of a sample: the first eight characters of its file name.
AnsiString SampleName(const AnsiString& fileName);

// A text made safe for one log line: line breaks and other control
// characters are written as escapes ("\n", "\x07").
AnsiString SingleLine(const AnsiString& text);

}  // namespace db_filler
