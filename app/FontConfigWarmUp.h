#pragma once

#include "app/BackgroundStep.h"

// Loads fontconfig's configuration and font list on a thread of its own while
// the application object is made and the units start. Qt's font database asks
// fontconfig for the same process-wide configuration when the first window
// measures its first text; Wait() before that spares the main thread the
// load, the larger part of the start-up. The configuration is read in the
// "C" locale, the one its numbers are written in, and matches fonts exactly
// as fontconfig's own load of it does.
class FontConfigWarmUp {
 public:
  FontConfigWarmUp();

  void Wait() { step_.Wait(); }

 private:
  BackgroundStep step_;
};
