#pragma once

#include <cstdint>

#include "platform/Cp1251.h"

// Service, disk and server-configuration functions of the manager.

// The service's current state (1 stopped ... 7 paused) or, when the service
// cannot be opened, the error code of that failure (1060 not installed, 5
// access denied).
int GetServiceState(const AnsiString& name);
bool DeleteServiceByName(const AnsiString& name);
// The service's registered command line, "" on any failure.
AnsiString GetServiceBinaryPath(const AnsiString& name);
bool SetServiceBinaryPath(const AnsiString& name, const AnsiString& exePath);
// From now on a service registry that root may not trust (another user may
// write it) is one ERROR line in the log, once for each reason, whenever it
// is refused.
void LogServiceRegistryRefusals();

// Rewrites port, datadir, innodb_data_home_dir, innodb_data_file_path and
// basedir of section mysqld of DBServer/my.ini for a database folder, a
// reserved size in MB and a port (0 meaning the service's, platform::ServicePort()).
// The file is replaced once, whole. False, with the old file kept, for a
// folder that my.ini cannot hold, for a my.ini that cannot be read (it is
// never written over) or when the file cannot be written; the last two with
// one ERROR line in the log. `error`, when given, gets the errno of the
// failed read or write, and 0 for a folder that my.ini cannot hold.
bool WriteMyIni(const AnsiString& folder, int sizeMB, int port, int* error = nullptr);
// Whether my.ini can name the folder: no double quote, backslash or control
// character in it.
bool MyIniCanHoldFolder(const AnsiString& folder);
// True when every character is a digit; true for "".
bool IsAllDigits(const AnsiString& text);
// Every backslash replaced by "/".
AnsiString SlashPath(const AnsiString& text);
// True when the disk that holds `path` has more free megabytes than sizeMB.
bool HasFreeSpace(int sizeMB, const AnsiString& path);
// The size of a file in bytes, 0 when it cannot be opened.
std::int64_t GetFileSize64(const AnsiString& fileName);
