#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Cp1251.h"
#include "platform/service/ServiceManager.h"

// Whether the database server runs where the activation pointed it: the
// checks before the service starts and after it has started.

// The folder and port DBServer/my.ini gives the server.
struct ServerTarget {
  AnsiString dataFolder;  // without a trailing "/"
  int port = 0;
};

// nullopt when my.ini cannot be read or names no data folder or port.
std::optional<ServerTarget> ConfiguredServerTarget();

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
// How long a start may take while the server program reports it under way
// (its check point moves every second): the recovery of a large database on
// a slow disk takes many minutes.
inline constexpr int kServerStartBoundMs = 60 * 60 * 1000;
// A start whose check point stands this long has hung with its program.
inline constexpr int kStartStallBoundMs = 60000;

// The service layer's answer about the server's service: its error code (0
// for success) and its status.
using ServiceQuery = std::function<std::uint32_t(platform::service::ServiceStatus&)>;

// Waits until the service runs and its server lets the working account in on
// the target's port and names the target's folder as its data folder (the
// same folder on disk, whatever path names it). While the service reads start
// pending the wait goes on, up to kServerStartBoundMs, unless its check point
// stands for kStartStallBoundMs; from the first look that finds it past start
// pending the server has `boundMs` to serve. The wait ends early when the
// service stops. `onWait` runs between two looks (the window repaints);
// `query` asks the service layer about the server's service (tests give
// their own).
ServingResult WaitUntilServing(const ServerTarget& target, int boundMs, const std::function<void()>& onWait = {},
                               ServiceQuery query = {});
