#include "foundation/Zemtar_init.h"

std::mutex& LogCS() {
  static std::mutex lock;
  return lock;
}
