#pragma once

#include <mysql.h>

#include "platform/Cp1251.h"

// Numbered connection slots to the product's database server.

constexpr int DBSlotCount = 6;

// The handle of each slot while it is connected, null otherwise.
extern MYSQL* MySQLConn[DBSlotCount];
// The slot holds a connection that OpenDBConnection completed.
extern bool DBConnected[DBSlotCount];
// Host of the database server; empty means the local server (127.0.0.1).
extern AnsiString DBServName;
// Port used when an open is given port 0.
extern int DBServPort;
// Schema version found or written by the last schema check; -1 until one has
// been read or written.
extern int ConnectedDBVersion;

// Opens `slot` (0 to 5), closing it first. With `create`, the schema is first
// checked (created or upgraded) on a connection of the owner account (`account`
// not 0) or the alternative account (`account` 0). The final connection uses
// the working account (`account` not 0) or the alternative one; it talks code
// page 1251 and has ZemtarDB as its current schema. Port 0 means DBServPort,
// account -1 means 1. Every failure is logged through ShowDebug with the slot
// as channel; the result is then false and the slot holds no handle.
bool OpenDBConnection(int slot, bool create, int port = 0, int account = -1);

// Closes a connected slot: false when it was not connected (or is no slot).
bool CloseDBConnection(int slot);

// The unit's start-up and exit steps: the connection defaults, and at exit
// the release of the server name and of slots still open.
void ZemtarMysqlStartup();
void ZemtarMysqlShutdown();

namespace zemtar_mysql {

// Seconds a connect may take before it fails (the server may be stalled).
constexpr unsigned ConnectTimeoutSeconds = 10;
// Seconds a connection waits for the server to take a statement or to answer
// it before the connection fails: a server that stops answering must not hold
// the program for good. The longest waits are the answers to the largest
// statements of a conversion: an images statement of up to 1 MB committed on
// a slow disk, and the count of the rows of a large old table.
constexpr unsigned StatementTimeoutSeconds = 30;

// Sets the statement timeouts on a handle before it connects.
void SetStatementTimeouts(MYSQL* handle);

// Tests: a shorter connect timeout (0 restores the default), and a handle
// factory standing in for mysql_init (null restores it).
void SetConnectTimeoutForTesting(unsigned seconds);
void SetHandleFactoryForTesting(MYSQL* (*factory)(MYSQL*));

}  // namespace zemtar_mysql
