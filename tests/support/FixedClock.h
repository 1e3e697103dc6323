#pragma once

#include "platform/Env.h"

namespace testing_support {

// An Env whose clock stands still at a time the test sets.
class FixedClock : public platform::Env {
 public:
  platform::LocalDateTime now{2024, 3, 5, 9, 5, 7, 7, 2};
  platform::LocalDateTime Now() override { return now; }
};

}  // namespace testing_support
