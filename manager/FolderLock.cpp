/*
 * The check lives in a function-local static; while none is set, every step may run.
 */
#include "manager/FolderLock.h"

#include <utility>

namespace {

std::function<bool()>& Check() {
  static std::function<bool()> check;
  return check;
}

}  // namespace

void SetFolderLockCheck(std::function<bool()> check) { Check() = std::move(check); }

bool FolderLockHeld() { return !Check() || Check()(); }
