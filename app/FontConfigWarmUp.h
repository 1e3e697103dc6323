#pragma once

#include <thread>

// Loads fontconfig's configuration and font list on a thread of its own while
// the units start. Qt's font database asks fontconfig for the same
// process-wide configuration when the first window measures its first text;
// Wait() before that spares the main thread the load, the larger part of the
// start-up.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();
  ~FontConfigWarmUp() { Wait(); }
  FontConfigWarmUp(const FontConfigWarmUp&) = delete;
  FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

  void Wait() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};
