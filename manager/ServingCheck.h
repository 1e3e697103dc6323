#pragma once

#include <functional>
#include <optional>

#include "manager/ServiceStartWatch.h"
#include "platform/Cp1251.h"

// Whether the database server runs where the activation pointed it: the
// checks before the service starts and after it has started.

// The folder and port DBServer/my.ini gives the server.
struct ServerTarget {
  AnsiString dataFolder;  // without a trailing "/"
  int port = 0;
};

// nullopt when my.ini cannot be read or names no data folder or port.
std::optional<ServerTarget> ConfiguredServerTarget();

// "" when the target's data folder is `activated` (the same folder on disk);
// otherwise the error log's words: a hand edit of my.ini gives the server
// another folder than the one the activation wrote, which is not started.
AnsiString OtherFolderCause(const ServerTarget& target, const AnsiString& activated);

// Whether the folder holds a database: its folder "mysql" with the system
// tables. The server is started nowhere else.
bool HoldsSystemTables(const AnsiString& folder);
// The error log's words for a folder that does not.
AnsiString NoDatabaseCause(const AnsiString& folder);

// The first error the server's log in the folder holds (its last start),
// without the time stamp; "" when there is none.
AnsiString ServerLogError(const AnsiString& folder);
// Why the allocation watch over the folder failed, for the error log: the
// server's error, or words for a log without one.
AnsiString AllocationFailureCause(const AnsiString& folder);
// `what`, followed by the first error of the server's log in the folder when
// there is one.
AnsiString WithServerLogError(const AnsiString& what, const AnsiString& folder);

struct ServingResult {
  bool serving = false;
  AnsiString cause;  // why not, for the error log
  // The service layer's error when it answered a query with one instead of a
  // state (the wait ends then); 0 otherwise.
  std::uint32_t queryRefusal = 0;
};

// How long the activation waits for its server to serve once the service
// runs: a start on a database at full size takes about a second, one after a
// crash a few more.
inline constexpr int kServingBoundMs = 10000;
// Waits until the service runs and its server lets the working account in on
// the target's port and names the target's folder as its data folder (the
// same folder on disk, whatever path names it). While the service reads start
// pending the wait follows its progress (ServiceStartWatch); from the first
// look that finds it past start pending the server has `boundMs` to serve. The wait ends early when the
// service stops. `onWait` runs between two looks (the window repaints);
// `query` asks the service layer about the server's service (tests give
// their own).
ServingResult WaitUntilServing(const ServerTarget& target, int boundMs, const std::function<void()>& onWait = {},
                               ServiceQuery query = {});
