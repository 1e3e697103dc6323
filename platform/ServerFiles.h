#pragma once

// Files of a database folder that the server program writes and the manager
// reads.
namespace platform {

// Lies in the data folder from just before the server's first start on it,
// while InnoDB creates the data files, until the server is ready. A folder
// that holds it holds no complete database, whatever data files are there: a
// reservation that failed or was cut short, which the server program's next
// start removes.
inline constexpr const char* kReservationMarker = "mysqld.reserving";

}  // namespace platform
