#pragma once

#include <sys/types.h>

#include <string>

#include "platform/FileDescriptor.h"

namespace dbserver {

// The file that the server writes its standard output and error into,
// mysqld.out in the data folder, made anew at every start. The server writes
// it itself, so its lines (its ready line above all) are in the file before
// it accepts a connection, whether or not this program lives to read them: a
// later start finds there whether a killed start's server became ready. The
// program follows the file and copies the lines into the log.
class ServerOutput {
 public:
  static constexpr const char* kFileName = "mysqld.out";

  // Makes the file anew in the folder `dirFd` (named `dataDir` in messages).
  // Raises StartError when it cannot.
  ServerOutput(int dirFd, const std::string& dataDir);
  ServerOutput(const ServerOutput&) = delete;
  ServerOutput& operator=(const ServerOutput&) = delete;

  // The descriptor the server writes through (appending).
  int writeFd() const { return write_.get(); }
  // Readable when the file has changed.
  int changeFd() const { return inotify_.get(); }

  // Appends what the server has written since the last read to `buffer`.
  void Read(std::string& buffer);

 private:
  platform::FileDescriptor write_;
  platform::FileDescriptor read_;
  platform::FileDescriptor inotify_;
  off_t offset_ = 0;
};

}  // namespace dbserver
