#include "platform/Lifeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// Both ends close on exec: no program this process starts holds one by
// accident, which would keep the lifeline open after this process is gone.
Lifeline::Pipe Lifeline::MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {-1, -1, errno};
  return {ends[0], ends[1], 0};
}

Lifeline::Lifeline() : Lifeline(MakePipe()) {}

Lifeline::Lifeline(Pipe pipe) : programEnd_(pipe.read), ownEnd_(pipe.write), error_(pipe.error) {}

}  // namespace platform
