#pragma once

#include "platform/FileDescriptor.h"

namespace platform {

// Names the descriptor of a started program that is its lifeline.
inline constexpr char kLifelineVariable[] = "KOLVAR_LIFELINE_FD";

// A pipe that ties a started program to this process. The program gets the
// read end (SpawnOptions::passedDescriptor, with kLifelineVariable naming it)
// and this object keeps the write end; nobody ever writes. The read end
// reports its end as soon as no write end is open any more: when this object
// is gone or this process has ended, however it ended.
class Lifeline {
 public:
  Lifeline();
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  // Whether the pipe was made (errno of the failure otherwise).
  bool valid() const { return error_ == 0; }
  int error() const { return error_; }
  // The end to pass to the program.
  int programEnd() const { return programEnd_.get(); }
  // Once the program has started: it alone holds its end then.
  void CloseProgramEnd() { programEnd_.Close(); }

 private:
  struct Pipe {
    int read = -1, write = -1, error = 0;
  };
  static Pipe MakePipe();
  explicit Lifeline(Pipe pipe);

  FileDescriptor programEnd_;
  FileDescriptor ownEnd_;
  int error_;
};

}  // namespace platform
