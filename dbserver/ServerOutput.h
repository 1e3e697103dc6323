#pragma once

#include <string>

#include "platform/FileDescriptor.h"

namespace dbserver {

// The pipe that the server writes its standard output and error into; the
// program reads it and copies the lines into the log. One pipe serves every
// server of a start: the program keeps its write end, so what a server wrote
// is read after it has ended, up to the last byte.
class ServerOutput {
 public:
  ServerOutput();  // raises StartError when the pipe cannot be made
  ServerOutput(const ServerOutput&) = delete;
  ServerOutput& operator=(const ServerOutput&) = delete;

  // The descriptor a server writes through.
  int writeFd() const { return write_.get(); }
  // Readable when a server has written.
  int readFd() const { return read_.get(); }

  // Appends what has been written since the last read to `buffer`.
  void Read(std::string& buffer);

 private:
  struct Ends {
    int read, write;
  };
  static Ends MakePipe();
  explicit ServerOutput(Ends ends) : read_(ends.read), write_(ends.write) {}

  platform::FileDescriptor read_;
  platform::FileDescriptor write_;
};

}  // namespace dbserver
