#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

// An unnamed auto-reset event: Set releases one waiter (or the next Wait),
// and a successful Wait clears the event again.
class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled within the time; it is then cleared.
  bool Wait(int milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace platform
