#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics/Fdb_filler_samples.h"
#include "platform/Cp1251.h"

// The test-data filler's record loop: a connection of its own with the
// working account, and per record a row of `numbers` and a row of `images`
// written in one transaction.
namespace db_filler {

enum class FillStop {
  Done,            // every pass ran
  ConnectFailed,   // no connection
  SetupFailed,     // code page 1251 or the transactions could not be set
  SchemaFailed,    // the product's schema could not be selected
  ConnectionLost,  // the server went away during the loop
};

struct FillResult {
  FillStop stop = FillStop::Done;
  int written = 0;   // records whose two rows were committed
  int refused = 0;   // records the server refused (logged, rolled back)
  AnsiString error;  // the client library's error text of the stop
};

// The class library's date-time number in general format: at most 15
// significant digits, no trailing zeros, no bare decimal point, '.' as the
// separator whatever the locale.
AnsiString DateTimeText(double value);

// The statement of a record's `numbers` row; `escapedName` is already
// escaped for the connection.
AnsiString NumbersStatement(const AnsiString& dateTime, const AnsiString& escapedName, std::int64_t numberHash,
                            std::int32_t imageSize);

// Writes `passes` records on 127.0.0.1:`port`, using the samples 0 ..
// `samples` - 1 of `store` in turn from 0 (`samples` at least 1). A refused
// statement is logged and its record rolled back, and the loop goes on; it
// stops early only when the connection is lost. `onWritten` runs after each
// committed record.
FillResult WriteRecords(const TFillSampleStore& store, int samples, int passes, int port,
                        const std::function<void()>& onWritten);

}  // namespace db_filler
