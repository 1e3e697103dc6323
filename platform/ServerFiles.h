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

// The server program's log in the data folder, made anew at each start that
// reaches the folder (the previous one is kept as "mysqld.err.old").
inline constexpr const char* kDataFolderLog = "mysqld.err";

// The server program's own log in the program folder's DBServer, beside
// my.ini: the refusals of starts that never had a data folder's log open
// (my.ini refused, a data folder refused before it was touched). Appended,
// and started afresh once it has grown past kServiceLogBytes.
inline constexpr const char* kServiceLog = "mysqld-service.log";
inline constexpr unsigned long kServiceLogBytes = 1ul << 20;

}  // namespace platform
