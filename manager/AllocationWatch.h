#pragma once

#include <cstdint>
#include <string>

#include "platform/Cp1251.h"

// Reading the server's ".err" log and the data files while InnoDB reserves
// the space of a database.

// Follows the log: true while the allocation is still running by the log,
// false when the log does not exist or the server reports that it is ready.
// progressMB receives the last figure of the log's first progress line (0
// when there is none); it is left alone when the log does not exist.
bool ScanErrLog(const AnsiString& logPath, std::int32_t& progressMB);

// The sum of the sizes of zemtar1.dat, zemtar2.dat, ... in the folder, up to
// the first number whose file is missing.
std::int64_t DataFilesSize(const AnsiString& folder);

// The first file of the folder whose name ends in ".err", "" when none.
AnsiString FindErrLog(const AnsiString& folder);

// The gauge position for a progress figure: progress / sizeMB * maximum,
// rounded half up.
int GaugePosition(std::int32_t progressMB, std::int32_t sizeMB, int maximum);

// How long the watch waits for the server before it gives up: 30 s plus 2 s
// for every 100 MB reserved.
std::int64_t AllocationTimeLimitMs(std::int32_t sizeMB);
