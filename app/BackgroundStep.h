#pragma once

#include <exception>
#include <functional>
#include <thread>

// Runs one start-up step on a thread of its own while the main thread goes
// on. The thread runs in the "C" locale, the one the program has before the
// application object sets the user's, so the step reads and writes numbers
// the same way whenever the main thread changes the locale. Whatever the step
// throws is caught on the thread and handed back: Wait() joins it and
// rethrows; the destructor only joins. When no thread can be started, the
// step runs in the constructor on the calling thread, with the same outcome.
//
// The step must not read the environment (getenv): glibc does not allow that
// beside a change of it on another thread, and the application object's X11
// plugin removes a variable while it is made. What it needs is read on the
// main thread before the step starts.
class BackgroundStep {
 public:
  explicit BackgroundStep(std::function<void()> step);
  ~BackgroundStep() { Join(); }
  BackgroundStep(const BackgroundStep&) = delete;
  BackgroundStep& operator=(const BackgroundStep&) = delete;

  void Wait();

 private:
  void Run() noexcept;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::function<void()> step_;
  std::exception_ptr error_;
  std::thread thread_;
};
